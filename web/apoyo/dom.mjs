// DOM simulado (jsdom) con las medidas y observadores que el visor necesita, y empaquetado
// de módulos de la interfaz con las mismas piezas que la construcción.
import { build } from 'esbuild';
import { JSDOM } from 'jsdom';
import { raiz, logoDatos, modulosVirtuales } from '../piezas.mjs';

export function prepararDom() {
  const dom = new JSDOM('<!doctype html><html lang="es"><body><div id="app"></div></body></html>', { url: 'http://localhost/', pretendToBeVisual: true });
  const w = dom.window;
  for (const k of ['window', 'document', 'navigator', 'HTMLElement', 'Element', 'Node', 'Event', 'CustomEvent', 'KeyboardEvent', 'MouseEvent', 'localStorage', 'requestAnimationFrame', 'cancelAnimationFrame', 'getComputedStyle']) {
    Object.defineProperty(globalThis, k, { value: k === 'window' ? w : w[k], configurable: true, writable: true });
  }
  const proto = w.HTMLElement.prototype;
  const medida = (ancho) => function () { return this.classList?.contains('visor-area') ? (ancho ? 1000 : 800) : 0; };
  Object.defineProperty(proto, 'clientWidth', { get: medida(true), configurable: true });
  Object.defineProperty(proto, 'clientHeight', { get: medida(false), configurable: true });
  Object.defineProperty(proto, 'scrollWidth', { get() { return this.clientWidth; }, configurable: true });
  Object.defineProperty(proto, 'scrollTop', { get() { return this._st ?? 0; }, set(v) { this._st = Math.max(0, v); }, configurable: true });
  Object.defineProperty(proto, 'scrollLeft', { get() { return this._sl ?? 0; }, set(v) { this._sl = Math.max(0, v); }, configurable: true });
  proto.scrollIntoView = function () {};
  w.ResizeObserver = globalThis.ResizeObserver = class { observe() {} disconnect() {} };
  w.IntersectionObserver = globalThis.IntersectionObserver = class { observe() {} disconnect() {} };
  const pedidas = [];
  w.Image = globalThis.Image = class {
    set src(v) { pedidas.push(v); this._s = v; setTimeout(() => this.onload?.(), 0); }
    get src() { return this._s; }
  };
  return { w, pedidas };
}

export async function empaquetar(entrada) {
  const r = await build({
    absWorkingDir: raiz, entryPoints: [entrada], bundle: true, format: 'esm', write: false, outdir: '/tmp/brevian-prueba',
    loader: { '.woff2': 'empty', '.woff': 'empty', '.svg': 'dataurl' },
    plugins: [modulosVirtuales(logoDatos())], logLevel: 'error',
  });
  const js = r.outputFiles.find((f) => f.path.endsWith('.js'));
  return import('data:text/javascript;base64,' + Buffer.from(js.text).toString('base64'));
}

export const esperar = (ms = 80) => new Promise((ok) => setTimeout(ok, ms));

// Espera a que la condición se cumpla (la interfaz dibuja en diferido); al agotar el plazo
// devuelve sin más y la aserción siguiente dice qué faltó.
export async function hasta(condicion, ms = 3000) {
  const fin = Date.now() + ms;
  while (Date.now() < fin) {
    try { if (condicion()) return; } catch { /* aún no */ }
    await new Promise((ok) => setTimeout(ok, 10));
  }
}

// Proceso falso detrás del puente: cada orden queda en `llamadas` y la responde `ordenes[cmd]`.
export function procesoFalso(w, ordenes, llamadas) {
  w.__BREVIAN_INTERNO__ = {
    invoke: (cmd, args) => {
      llamadas.push([cmd, args]);
      const f = ordenes[cmd];
      return f ? Promise.resolve(f(args)) : Promise.reject(`Command ${cmd} not found`);
    },
  };
}
