// Coste de rehacer el menú de la ventana con 100 recientes y 20 pestañas, y del primer dibujo
// de la pantalla de inicio con 100 recientes (una sola petición info_archivos).
//   xvfb-run -a dbus-run-session -- node bench/inicio_menus.mjs
// El binario es BREVIAN_BINARIO o build/src/plataforma/brevian.
import fs from "node:fs";
import path from "node:path";
import { performance } from "node:perf_hooks";
import { carpetaTemporal, pdfPaginas, sesionDePrueba, terminar, esperarA } from "../tests/escritorio/fixturas.mjs";

const mediana = (l) => { const o = [...l].sort((a, b) => a - b); return o[Math.floor(o.length / 2)]; };
const tmp = carpetaTemporal("banco-inicio");
const rutas = Array.from({ length: 100 }, (_, i) => path.join(tmp, `doc ${String(i).padStart(3, "0")}.pdf`));
for (const r of rutas) fs.writeFileSync(r, pdfPaginas(2));

// Parte de la página: el árbol y su forma para la ventana, en Node.
await import("../web/apoyo/almacen-local.mjs");
const E = await import("../web/src/comun/estado.js");
const M = await import("../web/src/marco/menus.js");
const N = await import("../web/src/marco/menu-nativo.js");
const docs = rutas.slice(0, 20).map((r, i) => ({ info: { id: i + 1, nombre: path.basename(r), ruta: r, paginas: [{}, {}], revision: 1 }, pagina: 0 }));
const e = { ...E.leerEstado(), docs, activo: 1, recientes: rutas.map((r) => ({ ruta: r, nombre: path.basename(r), abierto: Date.now() })) };
const tiemposJs = [];
for (let i = 0; i < 2000; i++) {
  const t = performance.now();
  N.serializarMenu(M.menuPrincipal(e), e);
  tiemposJs.push(performance.now() - t);
}

let controlador, driver;
try {
  ({ controlador, driver } = await sesionDePrueba([]));
  const js = (c, ...a) => driver.executeScript(c, ...a);
  await esperarA(() => js("return !!document.querySelector('.inicio')"), 15000, "inicio");
  await js(`localStorage.setItem('brevian.prefs', JSON.stringify({ documentos: { maxRecientes: 100 } }));
    localStorage.setItem('brevian.recientes', JSON.stringify(arguments[0].map((ruta) => ({ ruta, nombre: ruta.split('/').pop(), abierto: Date.now() }))));
    location.reload();`, rutas);
  await esperarA(() => js("return document.querySelectorAll('.recientes tbody tr').length === 100"), 15000, "100 recientes");
  // Registro de las órdenes del menú y de info_archivos.
  await js(`const i = window.__BREVIAN_INTERNO__, orig = i.invoke.bind(i);
    window.__menus = []; window.__info = 0;
    i.invoke = (cmd, args) => {
      if (cmd === 'info_archivos') window.__info++;
      if (cmd !== 'plugin:menu|set_as_app_menu') return orig(cmd, args);
      const t = performance.now();
      return orig(cmd, args).then((v) => { window.__menus.push({ args, ms: performance.now() - t }); return v; });
    };
    window.__BREVIAN_INTERNO__.__evento('abrir-archivos', arguments[0]);`, rutas.slice(0, 20));
  await esperarA(() => js("return document.querySelectorAll('.pestana .nombre').length === 20"), 60000, "20 pestañas");
  await esperarA(() => js("return window.__menus.some((m) => JSON.stringify(m.args).includes('ventana-doc-20'))"), 10000, "menú con 20 pestañas");
  // La ventana rehace la barra con el árbol de 100 recientes (10 en el menú) y 20 pestañas.
  const nativo = await js(`return (async () => {
    const a = window.__menus.at(-1).args, i = window.__BREVIAN_INTERNO__, r = [];
    for (let k = 0; k < 30; k++) { const t = performance.now(); await i.invoke('plugin:menu|set_as_app_menu', a); r.push(performance.now() - t); }
    return r;
  })();`);
  // Primer dibujo del inicio: de pulsar «Inicio» al cuadro con las 100 filas y sus tamaños.
  const inicio = [];
  for (let k = 0; k < 7; k++) {
    await js("document.querySelector('.pestana:not(.inicio-p):not(.crear-p)').click()");
    await esperarA(() => js("return !document.querySelector('.inicio')"), 5000, "pestaña");
    inicio.push(await js(`return new Promise((fin) => {
      window.__info = 0;
      const t = performance.now();
      document.querySelector('.pestana.inicio-p').click();
      let filasMs = null;
      const mirar = () => {
        const filas = document.querySelectorAll('.recientes tbody tr');
        if (filas.length === 100 && filasMs === null) filasMs = performance.now() - t;
        if (filas.length === 100 && /KB/.test(filas[99].cells[2].textContent)) fin({ ms: performance.now() - t, filasMs, info: window.__info });
        else requestAnimationFrame(mirar);
      };
      requestAnimationFrame(mirar);
    });`));
  }
  const info = await js(`return (async () => {
    const r = [];
    for (let k = 0; k < 7; k++) { const t = performance.now(); await window.__BREVIAN_INTERNO__.invoke('info_archivos', { rutas: arguments[0] }); r.push(performance.now() - t); }
    return r;
  })();`, rutas);
  console.log(`menú: árbol y forma para la ventana (Node, 100 recientes, 20 pestañas): mediana ${mediana(tiemposJs).toFixed(3)} ms`);
  console.log(`menú: la ventana rehace la barra (puente + GTK), 30 veces: mediana ${mediana(nativo).toFixed(2)} ms, máx ${Math.max(...nativo).toFixed(2)} ms`);
  console.log(`inicio con 100 recientes: primer dibujo con tamaños, 7 veces: mediana ${mediana(inicio.map((x) => x.ms)).toFixed(1)} ms; filas dibujadas (sin tamaños) a los ${mediana(inicio.map((x) => x.filasMs)).toFixed(1)} ms; peticiones info_archivos por dibujo: ${[...new Set(inicio.map((x) => x.info))].join(", ")}`);
  console.log(`info_archivos de 100 rutas (ida y vuelta), 7 veces: mediana ${mediana(info).toFixed(1)} ms`);
} finally {
  await terminar(driver, controlador, tmp);
}
