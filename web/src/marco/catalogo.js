// Catálogo de herramientas: datos inmutables.
const app = (id) => ({ t: 'app', id });
const herr = (id) => ({ t: 'herramienta', id });
const plan = (version, prefijo) => ({ t: 'plan', texto: (prefijo ? prefijo + ': ' : '') + 'prevista para la ' + version + ' de Brevian.' });
const e = (etiqueta, icono, accion, sub) => (sub === undefined ? { etiqueta, icono, accion } : { etiqueta, icono, accion, sub });

export const BLOQUE_PAGINA = {
  titulo: 'Modificar página',
  tipo: 'bloque',
  comandos: [
    e('Girar página', 'rotate', app('pagina.girar')),
    e('Insertar páginas', 'insert', app('pagina.insertar'), [
      e('Desde un archivo…', 'folderopen', app('pagina.insertar')),
      e('Página en blanco', 'insert', app('pagina.insertarBlanco')),
    ]),
    e('Eliminar página', 'trash', app('pagina.eliminar')),
    e('Extraer página', 'extract', app('pagina.extraer')),
    e('Organizar páginas', 'organize', herr('organizar')),
  ],
};

const h = (id, nombre, titulo, icono, vista, claves, secciones = [], nota) => {
  const r = { id, nombre, icono, vista, secciones };
  if (titulo) r.titulo = titulo;
  if (claves) r.claves = claves;
  if (nota) r.nota = nota;
  return r;
};
const lista = (titulo, comandos, extra = {}) => (titulo ? { titulo, comandos, ...extra } : { comandos, ...extra });
const todosPlan = (icono, version, nombres) => nombres.map((n) => e(n, icono, plan(version)));

export const HERRAMIENTAS = [
  h('exportar', 'Exportar un PDF', null, 'export', 'panel', 'convertir word excel imagen png jpeg'),
  h('rellenar', 'Rellenar y firmar', null, 'sign', 'panel', 'formulario firma firmar', [
    { titulo: 'Rellenar', tipo: 'iconos', comandos: [
      e('Agregar texto', 'aa', app('anotar.maquina')), e('Agregar marca de cruz', 'x', app('anotar.cruz')),
      e('Agregar marca de verificación', 'check', app('anotar.check')), e('Agregar punto', 'dot', app('anotar.punto')),
      e('Agregar círculo', 'circle', app('anotar.circulo')), e('Agregar línea', 'line', app('anotar.linea')),
    ] },
    { titulo: 'Tu firma', tipo: 'botones', comandos: [
      e('Agregar firma', 'sign', app('firma.colocar')), e('Agregar iniciales', 'aa', app('firma.colocarIniciales')),
    ] },
    lista('Firma con certificado', [
      e('Firmar con certificado digital', 'cert', app('certificado.firmar')),
      e('Guardar una copia certificada', 'shield', app('certificado.firmar')),
    ]),
  ]),
  h('editar', 'Editar un PDF', 'Editar', 'text', 'panel', 'texto párrafo modificar imagen enlace', [
    BLOQUE_PAGINA,
    lista('Agregar contenido', [
      e('Texto', 'text', app('editar.texto')),
      e('Imagen', 'image', app('editar.imagen'), [e('Agregar imagen…', 'image', app('editar.imagen'))]),
      e('Encabezado y pie de página', 'header', app('capas.encabezado'), [e('Agregar…', 'plus', app('capas.encabezado')), e('Quitar', 'trash', app('capas.quitarEncabezado'))]),
      e('Marca de agua', 'watermark', app('capas.marca'), [e('Agregar…', 'plus', app('capas.marca')), e('Quitar', 'trash', app('capas.quitarMarca'))]),
      e('Enlace', 'link', app('editar.enlace'), [e('Agregar enlace', 'link', app('editar.enlace')), e('Editar enlace seleccionado…', 'link', app('editar.enlaceEditar'))]),
      e('Numeración Bates', 'bates', app('capas.bates'), [e('Agregar…', 'plus', app('capas.bates')), e('Quitar', 'trash', app('capas.quitarEncabezado'))]),
      e('Adjuntar archivo', 'attach', app('adjunto.agregar')),
      e('Fondo', 'background', app('capas.fondo'), [e('Agregar…', 'plus', app('capas.fondo')), e('Quitar', 'trash', app('capas.quitarFondo'))]),
      e('Recortar páginas', 'scan', app('pagina.recortar')),
      e('Botón', 'form', app('campo.Boton')),
      e('Vídeo', 'media', plan('V3')), e('Sonido', 'media', plan('V3')), e('Elementos 3D', 'media', plan('V3')),
      e('Recuadro de artículo', 'header', plan('V3')),
    ], { visibles: 8 }),
    lista('Otras opciones', [
      e('Combinar archivos', 'combine', herr('combinar')), e('Censurar un PDF', 'redact', herr('censurar')),
      e('Preparar formulario', 'form', herr('formulario')),
    ]),
  ]),
  h('crear', 'Crear un PDF', null, 'insert', 'completa', 'nuevo convertir'),
  h('combinar', 'Combinar archivos', null, 'combine', 'completa', 'unir juntar'),
  h('organizar', 'Organizar páginas', null, 'organize', 'completa', 'girar eliminar insertar extraer reordenar dividir', [
    lista(null, [
      e('Insertar', 'insert', app('pagina.insertar'), [e('Desde un archivo…', 'folderopen', app('pagina.insertar')), e('Página en blanco', 'insert', app('pagina.insertarBlanco'))]),
      e('Reemplazar', 'pages', app('pagina.reemplazar')),
      e('Dividir', 'split', app('pagina.dividir'), [
        e('Cada N páginas…', 'split', app('pagina.dividir')), e('Por tamaño de archivo…', 'compress', app('pagina.dividirTamano')),
        e('Por marcadores de primer nivel', 'bookmark', app('pagina.dividirMarcadores')),
      ]),
      e('Numeración Bates', 'bates', app('capas.bates')),
      e('Definir parámetros de impresión', 'print', plan('V2')),
      e('Transiciones de página', 'pages', plan('V3')),
      e('Plantillas de página', 'header', plan('V3')),
      e('Imprimir páginas', 'print', app('imprimir')),
      e('Etiquetas de página', 'bookmark', app('pagina.etiquetas')),
      e('Propiedades de página', 'gear', app('pagina.propiedades')),
    ]),
  ]),
  h('ocr', 'Digitalización y OCR', null, 'scan', 'panel', 'escanear reconocer texto', [
    BLOQUE_PAGINA,
    lista('Mejorar archivo', [e('Mejorar archivo digitalizado', 'scan', plan('V2'), []), e('Mejorar imagen de cámara', 'image', plan('V2'), [])]),
    lista('Reconocer texto', [
      e('En este archivo', 'text', plan('V2', 'OCR'), []), e('En varios archivos', 'pages', plan('V2', 'OCR')),
      e('Corregir texto reconocido', 'spell', plan('V2', 'OCR'), []),
    ]),
    lista(null, [e('Numeración Bates', 'bates', app('capas.bates'), [])]),
  ]),
  h('proteger', 'Proteger un PDF', null, 'lock', 'panel', 'contraseña cifrar seguridad permisos', [
    lista(null, [e('Proteger con contraseña', 'key', app('seguridad.proteger')), e('Quitar información oculta', 'eye', app('ocultos'))]),
    lista('Opciones avanzadas', [
      e('Cifrar con certificado', 'cert', plan('V2')), e('Cifrar con contraseña', 'key', app('seguridad.proteger')),
      e('Seguridad de documento', 'shield', app('seguridad.estado'), []), e('Definir propiedades de seguridad', 'gear', app('seguridad.proteger')),
      e('Crear sobre de seguridad', 'mail', plan('V3')), e('Administrar normativas de seguridad', 'shield', plan('V3')),
      e('Quitar seguridad', 'lock', app('seguridad.quitar')),
    ]),
  ]),
  h('censurar', 'Censurar un PDF', null, 'redact', 'panel', 'tachar ocultar redactar', [lista(null, [e('Corregir documento', 'eye', app('ocultos'))])]),
  h('comprimir', 'Comprimir un PDF', null, 'compress', 'panel', 'reducir tamaño optimizar', [
    lista('Reducir tamaño del archivo', [e('Archivo individual', 'compress', app('comprimir.archivo')), e('Varios archivos', 'pages', app('comprimir.varios'))]),
    lista(null, [
      e('Optimización avanzada', 'gear', app('comprimir.avanzada')), e('Páginas digitalizadas optimizadas', 'scan', plan('V2')),
      e('Comprobaciones', 'standards', plan('V2')),
    ]),
  ]),
  h('formulario', 'Preparar formulario', null, 'form', 'panel', 'campos formulario crear', [
    lista('Agregar campos', [
      e('Campo de texto', 'textbox', app('campo.Texto')), e('Casilla de verificación', 'check', app('campo.Casilla')),
      e('Botón de opción', 'circle', app('campo.Opcion')), e('Lista desplegable', 'list2', app('campo.Combo')),
      e('Cuadro de lista', 'list', app('campo.Lista')), e('Campo de firma', 'sign', app('campo.Firma')), e('Botón', 'form', app('campo.Boton')),
    ]),
    lista('Otras opciones', [
      e('Borrar formulario', 'erase', app('formulario.borrar')), e('Aplanar formulario', 'pages', app('formulario.aplanar')),
      e('Exportar datos…', 'download', app('formulario.exportar')), e('Importar datos…', 'upload', app('formulario.importar')),
    ]),
  ]),
  h('comentar', 'Agregar comentarios', 'Comentar', 'comment', 'panel', 'nota resaltar subrayar tachar reemplazar llamada línea flecha goma revisar propiedades', [
    lista('Marcar texto', [
      e('Resaltar texto', 'highlight', app('anotar.resaltar')), e('Subrayar texto', 'underline', app('anotar.subrayar')),
      e('Tachar texto', 'strike', app('anotar.tachar')), e('Reemplazar texto', 'replace', app('anotar.reemplazar')),
      e('Insertar texto', 'caretins', app('anotar.insertar')),
    ]),
    lista('Agregar', [
      e('Nota', 'comment', app('anotar.nota')), e('Cuadro de texto', 'textbox', app('anotar.cuadro')), e('Llamada', 'callout', app('anotar.llamada')),
      e('Texto (máquina de escribir)', 'aa', app('anotar.maquina')), e('Sello', 'stamp', herr('sello')),
    ]),
    lista('Dibujo', [
      e('Dibujo a mano alzada', 'draw', app('anotar.dibujo')), e('Goma de borrar (dibujo)', 'inkerase', app('anotar.goma')),
      e('Línea', 'line', app('anotar.linea')), e('Flecha', 'arrow', app('anotar.flecha')),
      e('Rectángulo', 'shapes', app('anotar.rectangulo')), e('Elipse', 'circle', app('anotar.elipse')),
    ]),
    lista('Otras opciones', [
      e('Propiedades del comentario seleccionado…', 'gear', app('comentarios.propiedades')),
      e('Exportar comentarios (XFDF)…', 'download', app('comentarios.exportar')),
      e('Importar comentarios…', 'upload', app('comentarios.importar')), e('Aplanar comentarios', 'pages', app('comentarios.aplanar')),
    ]),
  ]),
  h('convertir', 'Convertir a PDF', null, 'convert', 'directa', 'imagen word office crear'),
  h('sello', 'Agregar un sello', null, 'stamp', 'panel', 'aprobado confidencial', [lista('Otras opciones', [e('Numeración Bates', 'bates', app('capas.bates'))])]),
  h('certificado', 'Utilizar un certificado', null, 'cert', 'panel', 'firma digital pades fnmt dnie validar', [
    lista(null, [
      e('Firmar digitalmente', 'sign', app('certificado.firmar')), e('Marca de hora', 'clock', app('firmas.sellar')),
      e('Validar todas las firmas', 'check', app('firmas.validar')), e('Certificar (firmas visibles)', 'cert', app('certificado.firmar')),
      e('Certificar (firmas invisibles)', 'cert', app('certificado.firmar')),
    ]),
  ]),
  h('impresion', 'Usar la producción de impresión', 'Producción de impresión', 'printpro', 'panel', 'preflight pdf/x tintas', [
    lista(null, todosPlan('printpro', 'V3', [
      'Vista previa de salida', 'Comprobaciones', 'Editar objeto', 'Convertir colores', 'Vista previa de acoplado', 'Guardar como PDF/X',
      'Definir parámetros de impresión', 'Agregar marcas de impresora', 'Corregir líneas finas', 'Administrador de tintas', 'Valores preestablecidos de reventado',
    ])),
  ]),
  h('medir', 'Medir objetos', null, 'measure', 'panel', 'distancia área', [
    lista(null, [e('Herramienta de medición', 'measure', plan('V2')), e('Herramienta Datos de objeto', 'info', plan('V3')), e('Herramienta Ubicación geoespacial', 'measure', plan('V3'))]),
  ]),
  h('comparar', 'Comparar archivos', null, 'compare', 'completa', 'diferencias versiones'),
  h('medios', 'Agregar medios enriquecidos', null, 'media', 'directa', 'vídeo sonido botón 3d'),
  h('acciones', 'Usar acciones guiadas', null, 'actions', 'panel', 'automatizar lote', [
    lista('Lista de acciones', todosPlan('actions', 'V3', [
      'Hacer accesible', 'Preparar para distribución', 'Optimizar para Web y móvil', 'Optimizar documentos digitalizados',
      'Archivar documentos', 'Publicar información confidencial',
    ])),
    lista('Añadir y administrar', [e('Acciones', 'actions', plan('V3'), []), e('Comandos personalizados', 'code', plan('V3'), [])]),
  ]),
  h('accesibilidad', 'Preparar para la accesibilidad', 'Accesibilidad', 'access', 'panel', 'etiquetas lector pdf/ua', [
    lista(null, todosPlan('access', 'V2', [
      'Etiquetar automáticamente PDF', 'Etiquetar automáticamente los campos', 'Cambiar opciones de lectura', 'Comprobar la accesibilidad',
      'Abrir informe de accesibilidad', 'Identificar campos de formulario', 'Agregar texto alternativo', 'Asistente de configuración',
      'Solucionar el orden de lectura',
    ])),
  ]),
  h('estandares', 'Aplicar estándares de PDF', 'Estándares de PDF', 'standards', 'panel', 'pdf/a pdf/x archivo', [
    lista(null, [
      e('Guardar como PDF/A', 'standards', { t: 'pendiente', clave: 'exportar.pdfa' }), e('Guardar como PDF/X', 'standards', plan('V3')),
      e('Guardar como PDF/E', 'standards', plan('V3')), e('Comprobaciones', 'check', plan('V2')),
    ]),
  ]),
  h('indice', 'Agregar índice de búsqueda', null, 'index', 'panel', null, [
    lista(null, todosPlan('index', 'V3', ['Índice completo de texto con catálogo', 'Administrar índice incrustado'])),
  ]),
  h('javascript', 'Usar JavaScript', null, 'code', 'panel', null, [
    lista(null, todosPlan('code', 'V3', ['Depurar (desde el inicio)', 'Depurador', 'JavaScripts del documento', 'Todos los JavaScripts', 'Acciones de documento'])),
  ]),
  h('correo', 'Enviar por correo', null, 'mail', 'directa', 'compartir adjuntar enviar'),
  h('personalizada', 'Crear herramienta personalizada', null, 'custom', 'panel', null, [], 'Las colecciones de herramientas propias llegarán en la V3 de Brevian.'),
];

export const NAVEGACION_HERRAMIENTAS = [
  { etiqueta: 'Todas las herramientas', herramienta: null },
  { etiqueta: 'Editar', herramienta: 'editar' },
  { etiqueta: 'Convertir', herramienta: 'exportar' },
  { etiqueta: 'Firmar', herramienta: 'rellenar' },
];

export const TARJETAS_INICIO = [
  { id: 'editar', icono: 'text', titulo: 'Editar un PDF', texto: 'Texto, imágenes y páginas' },
  { id: 'combinar', icono: 'combine', titulo: 'Combinar archivos', texto: 'Varios archivos en un PDF' },
  { id: 'organizar', icono: 'organize', titulo: 'Organizar páginas', texto: 'Insertar, girar, extraer' },
  { id: 'rellenar', icono: 'sign', titulo: 'Rellenar y firmar', texto: 'Formularios y firma' },
  { id: 'comprimir', icono: 'compress', titulo: 'Comprimir un PDF', texto: 'Reducir el tamaño' },
  { id: 'exportar', icono: 'export', titulo: 'Exportar un PDF', texto: 'A Word, Excel o imagen' },
];

export const buscarHerramienta = (id) => HERRAMIENTAS.find((x) => x.id === id) ?? null;

export const plural = (n, palabra) => `${n} ${palabra}${n === 1 ? '' : 's'}`;

// Texto para comparar sin mayúsculas ni acentos.
export const plegar = (s) => String(s ?? '').toLowerCase().normalize('NFD').replace(/[\u0300-\u036f]/g, '');

export function herramientasQueCoinciden(consulta, max = 6) {
  const q = plegar(consulta).trim();
  if (!q) return [];
  return HERRAMIENTAS.filter((x) => plegar(x.nombre + ' ' + (x.claves ?? '')).includes(q)).slice(0, max);
}
