// Puente entre la página y el proceso de Brevian. Se inyecta al empezar cada documento de
// la aplicación (marco superior), antes que cualquier guion de la página.
//
// window.__BREVIAN_INTERNO__:
//   ventana            etiqueta de la ventana ("main" para la principal).
//   paginas            base de las imágenes de página: `${paginas}pagina?doc=…&p=…&esc=…&rev=…`
//                      ("brevian://localhost/").
//   actualizaciones    true si esta copia tiene dirección y clave de actualizaciones.
//   invoke(cmd, args)  → Promise. Se cumple con el resultado JSON de la orden y se rechaza con
//                      el TEXTO del error (nunca con un objeto Error). args es un objeto o null.
//                      Un error de una orden con clase propia ("permisos", "contrasena",
//                      "sin_ruta", "cambiado_en_disco", "certificacion", "cancelado") rechaza
//                      con {message: texto, clase}; el texto es el mismo.
//     - Órdenes del programa: su nombre ("abrir_pdf", "archivos_iniciales", …).
//     - Órdenes del marco: "plugin:<módulo>|<orden>". Solo las de la lista concedida a la
//       ventana principal; las demás, y todas desde una ventana secundaria, se rechazan con
//       "orden no permitida: plugin:…". Las de ventana actúan sobre la ventana que llama
//       salvo que args.label nombre otra. Las que hay en Linux:
//       plugin:event|listen {event} → id          plugin:event|unlisten {event, eventId} → null
//       plugin:event|emit {event, payload}         plugin:event|emit_to {target, event, payload}
//       plugin:dialog|open {multiple, directory, filters:[{name, extensions}], title, defaultPath}
//           → ruta, lista de rutas (multiple) o null si se cancela
//       plugin:dialog|save {filters, title, defaultPath} → ruta o null
//       plugin:dialog|message {message, title, kind: "info"|"warning"|"error",
//           buttons: "Ok"|"OkCancel"|"YesNo"|{ok, cancel}} → true si se pulsó Aceptar/Sí
//       plugin:window|close (cierra de verdad), set_title {value}, title, set_focus, unminimize,
//           internal_toggle_maximize, start_dragging, is_maximized, is_minimized, is_focused,
//           is_visible, is_fullscreen, is_resizable, is_decorated, is_closable, is_maximizable,
//           is_minimizable, is_enabled, is_always_on_top, inner_size, outer_size,
//           inner_position, outer_position, scale_factor, theme, get_all_windows
//       plugin:webview|create_webview_window {options: {label, url, title, width, height}}
//       plugin:app|name, version, identifier, framework_version, supports_multiple_windows
//       plugin:path|basename, dirname, extname, is_absolute, join {paths}, normalize, resolve
//   escuchar(nombre, fn) → Promise<quitar>: registra el interés en el proceso y guarda fn,
//                      que recibe {event, payload}. Es el único registro de oyentes.
//   __evento(nombre, carga)  lo llama el proceso para entregar un evento.
//
// Eventos que manda el proceso:
//   "abrir-archivos"            [rutas] de un segundo lanzamiento (ya en la cola de
//                               archivos_iniciales).
//   "marco://arrastre-entra"    null: entran archivos arrastrados desde fuera.
//   "marco://arrastre-sale"     null: salen sin soltarse.
//   "marco://soltar-archivos"   {paths: [rutas]} al soltar archivos sobre la ventana (la
//                               página no recibe los eventos drag/drop del DOM de ellos).
//   "marco://cerrar-solicitado" null; solo si la página escucha este evento: la ventana no se
//                               cierra y la página decide (plugin:window|close cierra).
(() => {
  if (window.__BREVIAN_INTERNO__) return;
  const canal = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.brevian;
  const oyentes = new Map();
  const texto = (e) => (typeof e === "string" ? e : e && e.message !== undefined ? String(e.message) : String(e));
  const interno = {
    ventana: "__ETIQUETA__",
    paginas: "brevian://localhost/",
    actualizaciones: "__ACTUALIZACIONES__" === "si",
    invoke(cmd, args) {
      if (!canal) return Promise.reject("puente no disponible");
      let mensaje;
      try {
        mensaje = JSON.stringify({ cmd: String(cmd), args: args === undefined ? null : args });
      } catch (e) {
        return Promise.reject(texto(e));
      }
      return canal.postMessage(mensaje).then(
        (r) => {
          const o = JSON.parse(r);
          if (o.ok) return o.valor;
          throw o.clase && o.clase !== "general" ? { message: o.error, clase: o.clase } : o.error;
        },
        (e) => {
          throw texto(e);
        },
      );
    },
    async escuchar(nombre, fn) {
      const id = await interno.invoke("plugin:event|listen", { event: nombre });
      let lista = oyentes.get(nombre);
      if (!lista) oyentes.set(nombre, (lista = new Map()));
      lista.set(id, fn);
      return () => {
        lista.delete(id);
        return interno.invoke("plugin:event|unlisten", { event: nombre, eventId: id });
      };
    },
    __evento(nombre, carga) {
      const lista = oyentes.get(nombre);
      if (!lista) return;
      for (const fn of [...lista.values()]) {
        try {
          fn({ event: nombre, payload: carga });
        } catch (e) {
          console.error(e);
        }
      }
    },
  };
  Object.defineProperty(window, "__BREVIAN_INTERNO__", { value: interno, writable: false, configurable: false });
})();
