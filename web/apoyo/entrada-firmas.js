// Entrada que empaqueta la prueba de la firma con certificado y de la validación.
export * as certificado from '../src/certificado.js';
export * as validacion from '../src/validacion.js';
export * as estado from '../src/estado.js';
export * as prefs from '../src/prefs.js';
export { elegirServicios } from '../src/servicios.js';
