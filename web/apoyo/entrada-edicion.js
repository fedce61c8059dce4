// Entrada que empaqueta la prueba de la edición de texto con el visor de la aplicación.
export { render } from 'preact';
export { html } from '../src/comun/html.js';
export { Visor } from '../src/visor/visor.js';
export { PanelImagen } from '../src/edicion/edicion-imagenes.js';
export { PanelFormato, aplicarFormato, aplicarEdicionParrafo, guardarTextoNuevo, accionEditar } from '../src/edicion/edicion-ui.js';
export * as edicion from '../src/edicion/edicion.js';
export { elegirServicios } from '../src/comun/servicios.js';
export * as estado from '../src/comun/estado.js';
export { anadirPestana } from '../src/comun/documentos.js';
