// Proceso simulado para mirar la interfaz en un navegador sin la aplicación (no se distribuye).
(function () {
  const q = new URLSearchParams(location.search);
  localStorage.clear();
  if (q.get('tema')) localStorage.setItem('brevian.tema', JSON.stringify(q.get('tema')));
  localStorage.setItem('brevian.recientes', JSON.stringify([
    { ruta: '/home/ana/Documentos/Informe anual 2026.pdf', nombre: 'Informe anual 2026.pdf', abierto: Date.now() - 3600e3 },
    { ruta: '/home/ana/Descargas/Contrato de alquiler.pdf', nombre: 'Contrato de alquiler.pdf', abierto: Date.now() - 86400e3 },
  ]));
  const N = Number(q.get('paginas') || 2000);
  const paginas = Array.from({ length: N }, (_, i) => ({ ancho: 595.28, alto: 841.89, etiqueta: null }));
  let rev = 1;
  const info = (id, nombre) => ({ id, nombre, ruta: '/home/ana/Documentos/' + nombre, paginas, revision: rev, modificado: false, deshacer: null, rehacer: null, protegido: false, restringido: false });
  const lineas = ['Informe anual de actividad', 'La empresa cerró el ejercicio con un crecimiento', 'sostenido en todas sus líneas de negocio.', 'El informe recoge los resultados «principales».'];
  function texto(p) {
    const chars = [], cajas = [];
    lineas.forEach((l, k) => {
      const y = 90 + k * 22, tam = k === 0 ? 18 : 11;
      let x = 72;
      for (const ch of l + '\n') {
        const w = ch === '\n' ? 0 : tam * 0.52;
        chars.push(ch); cajas.push([x, y - tam, x + w, y + 3]); x += w;
      }
    });
    return { chars, cajas };
  }
  let siguiente = 1;
  const ordenes = {
    archivos_iniciales: () => (q.get('inicio') ? [] : ['/home/ana/Documentos/Informe anual 2026.pdf']),
    abrir_pdf: (a) => info(siguiente++, a.ruta.split('/').pop()),
    texto_pagina: (a) => texto(a.pagina),
    buscar: (a) => {
      const r = [];
      for (let p = 0; p < N; p += 3) r.push({ pagina: p, cajas: [[72 + 8 * 5.72, 112 - 11, 72 + 15 * 5.72, 115]] });
      return r;
    },
    marcadores_documento: () => [[
      { titulo: 'Portada', pagina: 0, y: null, abierto: true, hijos: [] },
      { titulo: 'Resumen ejecutivo', pagina: 2, y: null, abierto: true, hijos: [
        { titulo: 'Cifras clave', pagina: 3, y: 600, abierto: false, hijos: [] },
        { titulo: 'Perspectivas', pagina: 5, y: null, abierto: false, hijos: [] }] },
      { titulo: 'Cuentas anuales', pagina: 12, y: null, abierto: false, hijos: [] },
    ], true],
    adjuntos_documento: () => [{ nombre: 'balance.xlsx', tamano: 1572864, descripcion: 'Balance' }, { nombre: 'nota.txt', tamano: 500, descripcion: null }],
    autor_sistema: () => 'Ana',
    cerrar_documento: () => null,
    info_archivos: (a) => a.rutas.map((r, i) => ({ ruta: r, existe: i === 0, bytes: 2400000 })),
    'plugin:event|listen': () => null,
  };
  window.__BREVIAN_INTERNO__ = {
    invoke(cmd, args) {
      const f = ordenes[cmd];
      return new Promise((ok, mal) => setTimeout(() => (f ? ok(f(args || {})) : mal('Aún no disponible en esta versión (' + cmd + ').')), 5));
    },
  };
  // Las imágenes de página del esquema propio se sustituyen por dibujos.
  const desc = Object.getOwnPropertyDescriptor(HTMLImageElement.prototype, 'src');
  Object.defineProperty(HTMLImageElement.prototype, 'src', {
    get() { return desc.get.call(this); },
    set(v) {
      const m = /^brevian:\/\/localhost\/pagina\?doc=(\d+)&p=(\d+)/.exec(v);
      if (m) {
        const p = Number(m[2]);
        const ls = lineas.map((l, k) => `<text x="72" y="${90 + k * 22}" font-family="serif" font-size="${k === 0 ? 18 : 11}" ${k === 0 ? 'font-weight="bold"' : ''}>${l.replace(/[«»]/g, '"')}</text>`).join('');
        const barras = Array.from({ length: 22 }, (_, k) => `<rect x="72" y="${200 + k * 24}" width="${300 + ((k * 37 + p * 11) % 150)}" height="7" fill="#c9c9c9"/>`).join('');
        const svg = `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 595 842"><rect width="595" height="842" fill="#fff"/>${ls}${barras}<text x="520" y="810" font-family="serif" font-size="10">${p + 1}</text></svg>`;
        v = 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(svg);
      }
      desc.set.call(this, v);
    },
  });
  // Pasos opcionales para las capturas.
  window.addEventListener('load', () => setTimeout(() => {
    if (q.get('buscar')) {
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'f', code: 'KeyF', ctrlKey: true, bubbles: true }));
      setTimeout(() => {
        const i = document.getElementById('buscar-doc');
        i.value = q.get('buscar'); i.dispatchEvent(new Event('input', { bubbles: true }));
      }, 100);
    }
    if (q.get('panel')) document.querySelector(`.riel button[title="${q.get('panel')}"]`)?.click();
    if (q.get('herramienta')) document.querySelector(`.nav-herr a:nth-child(${q.get('herramienta')})`)?.click();
    if (q.get('dialogo')) window.dispatchEvent(new KeyboardEvent('keydown', { key: 'N', code: 'KeyN', ctrlKey: true, shiftKey: true, bubbles: true }));
    if (q.get('palabra')) {
      const capa = document.querySelector('.hoja .capa');
      const r = capa.getBoundingClientRect();
      const esc = r.width / 595.28;
      const o = { clientX: r.left + 200 * esc, clientY: r.top + 108 * esc, button: 0, detail: 2, bubbles: true };
      capa.dispatchEvent(new MouseEvent('mousedown', o));
      window.dispatchEvent(new MouseEvent('mouseup', o));
    }
    if (q.get('medir')) {
      const area = document.querySelector('.visor-area');
      const tiempos = [];
      let n = 0;
      const paso = () => {
        const t0 = performance.now();
        area.scrollTop += Number(q.get('medir'));
        area.dispatchEvent(new Event('scroll'));
        requestAnimationFrame(() => {
          tiempos.push(performance.now() - t0);
          if (++n < 120) paso();
          else {
            tiempos.sort((a, b) => a - b);
            const pre = document.createElement('pre');
            pre.id = 'medida';
            console.log('MEDIDA', `pasos=${n} mediana=${tiempos[60].toFixed(1)}ms p95=${tiempos[114].toFixed(1)}ms max=${tiempos[119].toFixed(1)}ms pagina=${document.querySelector('.pg').value} hojas=${document.querySelectorAll('.hoja').length} imgs=${document.querySelectorAll('.img-pag').length}`); pre.textContent = 'hecho';
            document.body.appendChild(pre);
          }
        });
      };
      paso();
    }
    if (q.get('prefs')) window.dispatchEvent(new KeyboardEvent('keydown', { key: 'k', code: 'KeyK', ctrlKey: true, bubbles: true }));
    if (q.get('acerca')) { document.querySelector('.barra-sup .bi[title="Menú"]').click(); setTimeout(() => { [...document.querySelectorAll('.menu-app button')].find((b) => b.textContent.startsWith('Ayuda'))?.click(); setTimeout(() => [...document.querySelectorAll('.menu-app button')].find((b) => b.textContent.startsWith('Acerca'))?.click(), 50); }, 50); }
    if (q.get('scroll')) document.querySelector('.visor-area').scrollTop = Number(q.get('scroll'));
  }, 600));
})();
