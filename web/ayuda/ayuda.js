// Ayuda de Brevian: modo dentro de la aplicación, comportamientos de página y búsqueda sin
// conexión sobre indice.json. Sin dependencias.
(function () {
  'use strict';

  // ------------------------------------------------------------------ texto

  const normal = (s) => String(s ?? '').normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();
  const relleno = (s) => ' ' + normal(s).replace(/[^a-z0-9]+/g, ' ') + ' ';

  const VACIAS = new Set(('a al algo como con de del el en es esta este la las le lo los me mi mis o para pero por que se si ' +
    'sin su sus te tu un una unas unos y ya puedo quiero hago hacer hay cual donde').split(' '));

  function raiz(p) {
    if (p.length >= 5 && /(ar|er|ir)$/.test(p)) return p.slice(0, -2);
    if (p.length > 4 && p.endsWith('es')) return p.slice(0, -2);
    if (p.length > 3 && p.endsWith('s')) return p.slice(0, -1);
    return p;
  }

  const FRASES = [
    ['firma electronica', 'firma digital', 'firma con certificado', 'certificado digital', 'firmar digitalmente'],
    ['marca de agua', 'filigrana'],
    ['quitar contrasena', 'quitar seguridad', 'desproteger'],
    ['numerar paginas', 'numero de pagina', 'encabezado y pie'],
    ['pasar a word', 'exportar a word', 'convertir a word'],
  ];

  const GRUPOS = [
    ['tachar', 'censurar', 'censura', 'redactar', 'ocultar', 'anonimizar', 'tapar'],
    ['juntar', 'combinar', 'unir', 'fusionar', 'agrupar', 'merge'],
    ['girar', 'rotar', 'voltear', 'giro'],
    ['separar', 'dividir', 'partir', 'trocear', 'split'],
    ['borrar', 'eliminar', 'quitar', 'suprimir'],
    ['anadir', 'agregar', 'insertar', 'meter', 'poner'],
    ['sacar', 'extraer'],
    ['contrasena', 'clave', 'password', 'proteger', 'cifrar', 'bloquear'],
    ['dni', 'nie', 'documento de identidad'],
    ['reducir', 'comprimir', 'optimizar', 'aligerar', 'peso', 'tamano'],
    ['escanear', 'escaneado', 'digitalizar', 'ocr', 'reconocer'],
    ['convertir', 'exportar', 'pasar', 'transformar'],
    ['word', 'docx'],
    ['excel', 'xlsx', 'hoja de calculo'],
    ['powerpoint', 'pptx', 'diapositiva'],
    ['imagen', 'jpg', 'jpeg', 'png', 'tiff', 'foto'],
    ['firmar', 'firma', 'rubrica'],
    ['certificado', 'fnmt', 'pades', 'p12', 'pfx'],
    ['comentar', 'comentario', 'anotar', 'anotacion', 'nota'],
    ['subrayar', 'resaltar', 'marcar'],
    ['formulario', 'campo', 'rellenar'],
    ['comparar', 'diferencia', 'version', 'cambio'],
    ['atajo', 'tecla', 'teclado', 'acceso directo'],
    ['imprimir', 'impresora', 'impresion'],
    ['ajuste', 'preferencia', 'configuracion', 'opcion'],
    ['buscar', 'encontrar', 'localizar'],
    ['pagina', 'hoja'],
    ['numerar', 'numeracion', 'bates', 'foliar', 'paginar'],
    ['ampliar', 'zoom', 'acercar', 'agrandar'],
    ['crear', 'nuevo'],
    ['ordenar', 'reordenar', 'mover', 'organizar'],
    ['sello', 'estampar'],
    ['error', 'problema', 'falla', 'fallo'],
  ];

  const sinonimos = new Map();
  for (const g of GRUPOS) {
    for (const p of g) {
      const ya = sinonimos.get(p) || [];
      for (const q of g) if (!ya.includes(q)) ya.push(q);
      sinonimos.set(p, ya);
    }
  }

  const unicos = (l) => l.filter((x, i) => l.indexOf(x) === i);

  function terminos(consulta) {
    let t = ' ' + normal(consulta).replace(/[^a-z0-9ñ]+/g, ' ') + ' ';
    const r = [];
    for (const grupo of FRASES) {
      const x = grupo.find((f) => t.includes(' ' + f + ' '));
      if (!x) continue;
      r.push({ frase: true, alternativas: grupo.slice(), orig: x });
      t = t.replace(' ' + x + ' ', ' ');
    }
    const palabras = t.split(' ').filter(Boolean);
    for (const p of palabras) {
      if (VACIAS.has(p) && r.length + palabras.length > 1) continue;
      const sin = sinonimos.get(p) || sinonimos.get(raiz(p)) || [];
      r.push({ frase: false, alternativas: unicos([raiz(p), ...sin.map(raiz)]), orig: p });
    }
    return r;
  }

  // ------------------------------------------------------------------ índice y puntuación

  function preparar(datos) {
    if (!datos || !Array.isArray(datos.entradas)) throw new Error('índice sin entradas');
    for (const e of datos.entradas) {
      e._t = relleno(e.t); e._h = relleno(e.h); e._c = relleno(e.c); e._x = relleno(e.x);
    }
    return datos;
  }

  function cuenta(campo, alt) {
    const buscado = ' ' + alt;
    let n = 0;
    for (let i = campo.indexOf(buscado); i >= 0 && n < 6; i = campo.indexOf(buscado, i + 1)) n++;
    return n;
  }

  function puntuar(e, terms) {
    let total = 0, hallados = 0;
    for (const term of terms) {
      let mejor = 0;
      term.alternativas.forEach((alt, i) => {
        if (alt.length < 2) return;
        let s = 0;
        if (cuenta(e._t, alt)) s += e.h ? 9 : 14;
        if (cuenta(e._h, alt)) s += 9;
        if (cuenta(e._c, alt)) s += 5;
        s += 0.8 * Math.min(cuenta(e._x, alt), 5);
        s *= i === 0 ? 1 : 0.8;
        if (s > mejor) mejor = s;
      });
      if (mejor > 0) { total += mejor; hallados++; }
    }
    return { total, hallados };
  }

  function buscar(consulta, indice) {
    const terms = terminos(consulta);
    if (!terms.length || !indice) return [];
    const puntos = indice.entradas.map((e, i) => ({ e, i, ...puntuar(e, terms) }));
    let elegidas = puntos.filter((p) => p.hallados === terms.length);
    if (!elegidas.length && terms.length >= 2) {
      const mitad = Math.ceil(terms.length / 2);
      elegidas = puntos.filter((p) => p.hallados >= mitad);
    }
    elegidas.sort((a, b) => b.total - a.total || a.i - b.i);
    const porArticulo = new Map(), r = [];
    for (const p of elegidas) {
      const n = porArticulo.get(p.e.u) || 0;
      if (n >= 2) continue;
      porArticulo.set(p.e.u, n + 1);
      r.push(p.e);
      if (r.length >= 8) break;
    }
    return r;
  }

  // ------------------------------------------------------------------ resaltado y fragmentos

  const escapar = (s) => s.replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);
  const PALABRA = /[\p{L}\p{N}]+/gu;

  function coincide(palabra, terms) {
    const n = normal(palabra);
    return terms.some((t) => t.frase
      ? t.alternativas.some((f) => f.split(' ').some((w) => w.length > 3 && n.startsWith(w)))
      : t.alternativas.some((a) => a.length > 1 && n.startsWith(a)));
  }

  function resaltar(texto, terms) {
    let r = '', desde = 0;
    for (const m of String(texto).matchAll(PALABRA)) {
      r += escapar(texto.slice(desde, m.index));
      r += coincide(m[0], terms) ? '<mark>' + m[0] + '</mark>' : m[0];
      desde = m.index + m[0].length;
    }
    return r + escapar(String(texto).slice(desde));
  }

  function fragmento(texto, terms) {
    texto = String(texto ?? '');
    let pos = -1;
    for (const m of texto.matchAll(PALABRA)) if (coincide(m[0], terms)) { pos = m.index; break; }
    if (pos < 0) {
      let s = texto.slice(0, 150);
      if (texto.length > 150) {
        const b = s.lastIndexOf(' ');
        if (b > 0) s = s.slice(0, b);
        return resaltar(s, terms) + '…';
      }
      return resaltar(s, terms);
    }
    let ini = Math.max(0, pos - 50), fin = Math.min(texto.length, pos + 150);
    if (ini > 0) {
      const b = texto.indexOf(' ', ini);
      if (b >= 0 && b < pos) ini = b + 1;
    }
    if (fin < texto.length) {
      const b = texto.lastIndexOf(' ', fin);
      if (b > pos) fin = b;
    }
    return (ini > 0 ? '…' : '') + resaltar(texto.slice(ini, fin), terms) + (fin < texto.length ? '…' : '');
  }

  const api = { normal, VACIAS, raiz, FRASES, GRUPOS, sinonimos, terminos, preparar, cuenta, puntuar, buscar, coincide, resaltar, fragmento };
  if (typeof module === 'object' && module.exports) module.exports = api;
  if (typeof document === 'undefined') return;

  // ------------------------------------------------------------------ página

  const raizDoc = document.documentElement;
  raizDoc.classList.add('js');
  const guion = document.currentScript;
  const base = new URL('.', guion ? guion.src : location.href);
  const enApp = location.protocol === 'brevian-app:';
  if (enApp) raizDoc.classList.add('en-app');

  const fijar = (f) => (document.readyState === 'loading' ? document.addEventListener('DOMContentLoaded', f) : f());
  const dirArticulo = (u) => new URL(u + (enApp ? 'index.html' : ''), base).href;

  function arreglarEnlaces() {
    for (const a of document.querySelectorAll('a[href]')) {
      let u;
      try { u = new URL(a.getAttribute('href'), location.href); } catch { continue; }
      if (u.origin !== base.origin || !u.pathname.startsWith(base.pathname)) {
        if (a.classList.contains('logo')) a.setAttribute('href', new URL('index.html', base).href);
        else { a.removeAttribute('href'); a.classList.add('sin-enlace'); }
      } else if (u.pathname.endsWith('/')) {
        // Se añade al texto del enlace, que sigue siendo relativo: ../buscar/ → ../buscar/index.html.
        const h = a.getAttribute('href');
        const corte = h.search(/[?#]|$/);
        const ruta = h.slice(0, corte);
        a.setAttribute('href', (ruta === '' || ruta.endsWith('/') ? ruta + 'index.html' : ruta) + h.slice(corte));
      }
    }
  }

  function comportamientos() {
    const cab = document.querySelector('.cabecera');
    const alDesplazar = () => cab && cab.classList.toggle('con-borde', window.scrollY > 8);
    window.addEventListener('scroll', alDesplazar, { passive: true });
    alDesplazar();

    const menu = document.querySelector('.menu-movil');
    if (menu) menu.addEventListener('click', (ev) => { if (ev.target.closest('a') && menu.open !== undefined) menu.open = false; });

    const marcas = document.querySelectorAll('.mk.anima');
    if ('IntersectionObserver' in window) {
      const obs = new IntersectionObserver((lista) => {
        for (const x of lista) if (x.isIntersecting) { x.target.classList.add('visto'); obs.unobserve(x.target); }
      }, { threshold: 0.2 });
      marcas.forEach((m) => obs.observe(m));
    } else marcas.forEach((m) => m.classList.add('visto'));

    const enlaces = [...document.querySelectorAll('.indice-lateral a[href*="#"]')];
    const secciones = [...document.querySelectorAll('.articulo section[id]')];
    if (!enlaces.length || !secciones.length) return;
    const marcarActual = () => {
      let actual = secciones[0];
      for (const s of secciones) if (s.getBoundingClientRect().top < 140) actual = s;
      for (const a of enlaces) a.classList.toggle('actual', a.hash === '#' + actual.id);
    };
    window.addEventListener('scroll', marcarActual, { passive: true });
    marcarActual();
  }

  // ------------------------------------------------------------------ buscadores

  let indice = null, pedido = null;
  function cargar() {
    if (indice) return Promise.resolve(indice);
    if (!pedido) {
      pedido = fetch(new URL('indice.json', base))
        .then((r) => { if (!r.ok) throw new Error('HTTP ' + r.status); return r.json(); })
        .then((d) => (indice = preparar(d)))
        .catch(() => { pedido = null; return null; });
    }
    return pedido;
  }

  const puedeSobrevolar = () => window.matchMedia && window.matchMedia('(hover: hover)').matches;
  const el = (etiqueta, clase, texto) => {
    const n = document.createElement(etiqueta);
    if (clase) n.className = clase;
    if (texto !== undefined) n.textContent = texto;
    return n;
  };

  function buscador(form, nf) {
    const input = form.querySelector('input');
    const lista = form.querySelector('.resultados');
    const estado = form.querySelector('[role="status"]');
    if (!input || !lista) return null;
    let actual = -1, espera = 0, ultima = '';
    const opciones = () => [...lista.querySelectorAll('[role="option"]')];
    const mostrar = (si) => { lista.hidden = !si; input.setAttribute('aria-expanded', si ? 'true' : 'false'); };
    const decir = (t) => { if (estado) estado.textContent = t; };

    function elegir(i) {
      const ops = opciones();
      actual = i;
      ops.forEach((o, k) => o.setAttribute('aria-selected', k === i ? 'true' : 'false'));
      if (i >= 0 && ops[i]) {
        input.setAttribute('aria-activedescendant', ops[i].id);
        ops[i].scrollIntoView({ block: 'nearest' });
      } else input.removeAttribute('aria-activedescendant');
    }

    async function pintar() {
      const q = input.value.trim();
      ultima = q;
      if (q.length < 2) { mostrar(false); decir(''); lista.replaceChildren(); elegir(-1); return; }
      const ind = await cargar();
      if (input.value.trim() !== q) return;
      lista.replaceChildren();
      if (!ind) {
        lista.append(el('li', 'r-vacio', 'No se ha podido cargar el índice de la ayuda.'));
        decir('');
        mostrar(true); elegir(-1);
        return;
      }
      const terms = terminos(q);
      const res = buscar(q, ind);
      if (!res.length) {
        const li = el('li', 'r-vacio', 'No hay resultados para «' + q + '». Prueba con otra palabra o mira ');
        const a = el('a', null, 'Solución de problemas');
        a.href = dirArticulo('problemas/');
        li.append(a, '.');
        lista.append(li);
        decir('Sin resultados');
      } else {
        res.forEach((e, i) => {
          const li = el('li');
          li.setAttribute('role', 'option');
          li.id = 'op-' + nf + '-' + i;
          li.setAttribute('aria-selected', 'false');
          const a = el('a');
          a.tabIndex = -1;
          a.href = dirArticulo(e.u) + (e.a ? '#' + e.a : '');
          const tit = el('span', 'r-tit');
          tit.innerHTML = resaltar(e.t, terms) + (e.h ? ' <small>› ' + resaltar(e.h, terms) + '</small>' : '');
          const fra = el('span', 'r-fra');
          fra.innerHTML = fragmento(e.x, terms);
          a.append(el('span', 'r-sec', e.s), tit, fra);
          li.append(a);
          li.addEventListener('mousemove', () => { if (actual !== i) elegir(i); });
          lista.append(li);
        });
        if (puedeSobrevolar()) {
          const pie = el('li', 'r-pie');
          pie.setAttribute('aria-hidden', 'true');
          pie.append(el('kbd', null, '↑'), ' ', el('kbd', null, '↓'), ' para moverte · ', el('kbd', null, 'Intro'),
            ' para abrir · ', el('kbd', null, 'Esc'), ' para cerrar');
          lista.append(pie);
        }
        decir(res.length + (res.length === 1 ? ' resultado' : ' resultados'));
      }
      mostrar(true);
      elegir(-1);
    }

    const programar = () => { clearTimeout(espera); espera = setTimeout(pintar, 60); };
    input.addEventListener('input', programar);
    input.addEventListener('focus', () => { cargar(); if (input.value.trim().length >= 2) pintar(); });
    input.addEventListener('keydown', (ev) => {
      const ops = opciones();
      if (ev.key === 'ArrowDown' && ops.length) {
        ev.preventDefault();
        if (lista.hidden) mostrar(true);
        elegir(actual + 1 >= ops.length ? 0 : actual + 1);
      } else if (ev.key === 'ArrowUp' && ops.length) {
        ev.preventDefault();
        elegir(actual <= 0 ? ops.length - 1 : actual - 1);
      } else if (ev.key === 'Escape') {
        ev.preventDefault();
        if (!lista.hidden) { mostrar(false); elegir(-1); } else { input.value = ''; input.blur(); }
      }
    });
    form.addEventListener('submit', (ev) => {
      ev.preventDefault();
      const ops = opciones();
      if (!lista.hidden && ops.length) {
        const a = ops[actual >= 0 ? actual : 0].querySelector('a');
        if (a) location.href = a.href;
      } else pintar();
    });
    document.addEventListener('pointerdown', (ev) => { if (!form.contains(ev.target)) { mostrar(false); elegir(-1); } });
    return { input, pintar, ultima: () => ultima };
  }

  function buscadores() {
    const lista = [...document.querySelectorAll('form[data-buscador]')].map(buscador).filter(Boolean);
    const q = new URLSearchParams(location.search).get('q');
    const grande = document.querySelector('form[data-buscador].grande input');
    if (q && grande) { grande.value = q; lista.find((b) => b.input === grande)?.pintar(); }
    document.addEventListener('keydown', (ev) => {
      if (ev.key !== '/' || ev.metaKey || ev.ctrlKey || ev.altKey) return;
      const a = document.activeElement;
      if (a && (a.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(a.tagName))) return;
      const campo = lista.map((b) => b.input).find((i) => i.offsetParent !== null);
      if (!campo) return;
      ev.preventDefault();
      campo.focus();
      campo.select();
    });
  }

  fijar(() => {
    if (enApp) arreglarEnlaces();
    comportamientos();
    buscadores();
  });
})();
