// Diálogos nativos de archivo y de mensaje.
import { invoke } from './core.js';

export const open = (op = {}) => invoke('plugin:dialog|open', op);
export const save = (op = {}) => invoke('plugin:dialog|save', op);
export const message = (texto, op = {}) =>
  invoke('plugin:dialog|message', { message: texto, title: op.title ?? null, kind: op.kind ?? 'info', buttons: op.buttons ?? null });

// Pregunta con Aceptar/Cancelar: true solo cuando se pulsa Aceptar.
export async function confirm(texto, op = {}) {
  const r = await message(texto, { ...op, kind: op.kind ?? 'warning', buttons: { ok: 'Aceptar', cancel: 'Cancelar' } });
  return r === true;
}
