// Entrada que empaqueta la prueba de la edición de texto con el visor de la aplicación.
export { render } from 'preact';
export { html } from '../src/html.js';
export { Visor } from '../src/visor.js';
export { PanelImagen } from '../src/edicion-imagenes.js';
export { PanelFormato, aplicarFormato, aplicarEdicionParrafo, guardarTextoNuevo, accionEditar } from '../src/edicion-ui.js';
export * as edicion from '../src/edicion.js';
export { elegirServicios } from '../src/servicios.js';
export * as estado from '../src/estado.js';
export { anadirPestana } from '../src/documentos.js';
