// Entrada que empaqueta la prueba del visor con las mismas piezas que la aplicación.
export { render } from 'preact';
export { html } from '../src/html.js';
export { Visor } from '../src/visor.js';
export { elegirServicios, servicios } from '../src/servicios.js';
export * as estado from '../src/estado.js';
export { anadirPestana } from '../src/documentos.js';
export * as vista from '../src/vista.js';
export * as busqueda from '../src/busqueda.js';
