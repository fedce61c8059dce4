// Entrada que empaqueta la prueba de la firma con certificado y de la validación.
export * as certificado from '../src/firma/certificado.js';
export * as validacion from '../src/firma/validacion.js';
export * as estado from '../src/comun/estado.js';
export * as prefs from '../src/comun/prefs.js';
export { elegirServicios } from '../src/comun/servicios.js';
