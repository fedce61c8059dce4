// Abre la ayuda: en la aplicación, en su propia ventana «ayuda»; en un navegador, la ayuda en línea.
import { invoke, enEscritorio } from '../comun/core.js';
import { avisar } from '../comun/estado.js';

export const AYUDA_EN_LINEA = 'https://brevian.es/ayuda/';
const ETIQUETA = 'ayuda';
const texto = (e) => (typeof e === 'string' ? e : e?.message ?? String(e));
const ventanas = async () => { const l = await invoke('plugin:window|get_all_windows'); return Array.isArray(l) ? l : []; };

export async function abrirAyuda(slug, { espera = (ms) => new Promise((r) => setTimeout(r, ms)) } = {}) {
  const url = slug ? `/web/ayuda/${slug}/index.html` : '/web/ayuda/index.html';
  if (!enEscritorio()) {
    window.open(AYUDA_EN_LINEA + (slug ? slug + '/' : ''), '_blank', 'noopener');
    return;
  }
  try {
    if ((await ventanas()).includes(ETIQUETA)) {
      if (!slug) {
        if (await invoke('plugin:window|is_minimized', { label: ETIQUETA })) await invoke('plugin:window|unminimize', { label: ETIQUETA });
        await invoke('plugin:window|set_focus', { label: ETIQUETA });
        return;
      }
      await invoke('plugin:window|close', { label: ETIQUETA });
      // El cierre se completa en la siguiente vuelta del bucle de la ventana.
      for (let i = 0; i < 40 && (await ventanas()).includes(ETIQUETA); i++) await espera(25);
    }
    await invoke('plugin:webview|create_webview_window', { options: {
      label: ETIQUETA, url, title: 'Ayuda de Brevian', width: 1180, height: 820, minWidth: 720, minHeight: 520, center: true,
    } });
  } catch (e) {
    avisar('No se ha podido abrir la ayuda: ' + texto(e), 'error', 7000);
  }
}
