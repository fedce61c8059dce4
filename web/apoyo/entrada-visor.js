// Entrada que empaqueta la prueba del visor con las mismas piezas que la aplicación.
export { render } from 'preact';
export { html } from '../src/comun/html.js';
export { Visor } from '../src/visor/visor.js';
export { elegirServicios, servicios } from '../src/comun/servicios.js';
export * as estado from '../src/comun/estado.js';
export { anadirPestana } from '../src/comun/documentos.js';
export * as vista from '../src/visor/vista.js';
export * as busqueda from '../src/visor/busqueda.js';
