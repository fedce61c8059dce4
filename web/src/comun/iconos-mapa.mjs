// Nombre de icono de la interfaz → icono de lucide-static (24×24, solo trazo).
export const MAPA_ICONOS = {
  home: 'house', plus: 'plus', search: 'search', save: 'save', print: 'printer', share: 'upload',
  rotate: 'rotate-cw', insert: 'file-plus', trash: 'trash-2', extract: 'file-output', organize: 'layout-grid',
  text: 'type', image: 'image', header: 'panel-top', watermark: 'droplet', bates: 'list-ordered', link: 'link',
  attach: 'paperclip', background: 'square', select: 'text-cursor', comment: 'message-square',
  highlight: 'highlighter', draw: 'pencil', sign: 'signature', snapshot: 'camera', more: 'ellipsis',
  bookmark: 'bookmark', pages: 'files', close: 'x', gear: 'settings', zoomin: 'zoom-in', zoomout: 'zoom-out',
  spark: 'sparkles', bell: 'bell', help: 'circle-help', chev: 'chevron-right', up: 'chevron-up',
  down: 'chevron-down', clip: 'clipboard', lock: 'lock', bold: 'bold', italic: 'italic', under: 'underline',
  alignl: 'align-left', alignc: 'align-center', alignj: 'align-justify', list: 'list', back: 'arrow-left',
  folder: 'folder', star: 'star', clock: 'clock', computer: 'monitor', cloud: 'cloud', combine: 'merge',
  compress: 'shrink', export: 'file-up', filter: 'funnel', check: 'check', x: 'x', dot: null, circle: 'circle',
  line: 'minus', aa: 'case-sensitive', strike: 'strikethrough', underline: 'underline',
  caretins: 'text-cursor-input', textbox: 'square-dashed-text', shapes: 'shapes', stamp: 'stamp', pin: 'pin',
  reply: 'reply', shield: 'shield', cert: 'award', key: 'key-round', split: 'split', grip: 'grip-vertical',
  hand: 'hand', folderopen: 'folder-open', rotl: 'rotate-ccw', scan: 'scan-line', redact: null,
  form: 'clipboard-list', convert: 'repeat', measure: 'ruler', compare: 'git-compare', media: 'film',
  actions: 'zap', access: 'accessibility', standards: 'badge-check', index: 'list-tree', code: 'code-xml',
  custom: 'wrench', printpro: 'printer-check', mail: 'mail', moon: 'moon', sun: 'sun', menu: 'menu',
  fitpage: 'maximize', fitwidth: 'move-horizontal', first: 'chevrons-up', last: 'chevrons-down',
  upload: 'upload', download: 'download', info: 'info', warn: 'triangle-alert', eye: 'eye',
  list2: 'list-collapse', grid: 'grid-2x2', chevl: 'chevron-left', erase: 'eraser', spell: 'spell-check',
  keyboard: 'keyboard', arrow: 'arrow-up-right', callout: 'message-square-quote', replace: 'replace',
  inkerase: 'brush-cleaning',
};

// Los que ningún juego trae tal cual: el punto relleno y la barra de censura.
export const ICONOS_PROPIOS = {
  dot: '<circle cx="12" cy="12" r="4.5" fill="currentColor" stroke="none"/>',
  redact: '<rect x="3" y="5" width="18" height="14" rx="2"/><rect x="6" y="10" width="12" height="4" rx="1" fill="currentColor" stroke="none"/>',
};
