// Página mínima: abre un PDF por el puente y muestra la imagen de su primera página.
const puente = window.__BREVIAN_INTERNO__;
const estado = document.getElementById("estado");
const imagen = document.getElementById("pagina");
const aviso = document.getElementById("aviso");

function mostrarError(texto) {
  estado.textContent = texto;
  estado.dataset.tipo = "error";
}

async function abrir(ruta) {
  estado.textContent = "Abriendo " + ruta + "…";
  estado.dataset.tipo = "";
  document.body.dataset.ruta = ruta;
  try {
    const info = await puente.invoke("abrir_pdf", { ruta, contrasena: null });
    const url = `${puente.paginas}pagina?doc=${info.id}&p=0&esc=1.000&rev=${info.revision}`;
    imagen.onload = () => {
      estado.textContent = info.nombre;
      document.body.dataset.listo = "1";
    };
    imagen.onerror = async () => {
      try {
        const r = await fetch(url);
        mostrarError(await r.text());
      } catch (e) {
        mostrarError(String(e));
      }
    };
    imagen.src = url;
    imagen.hidden = false;
    aviso.hidden = true;
  } catch (e) {
    mostrarError(String(e));
  }
}

async function abrirPendientes() {
  const rutas = await puente.invoke("archivos_iniciales", null);
  if (rutas.length) await abrir(rutas[rutas.length - 1]);
}

if (!puente) {
  mostrarError("Esta página necesita la aplicación Brevian.");
} else {
  document.getElementById("abrir").addEventListener("click", async () => {
    try {
      const r = await puente.invoke("plugin:dialog|open", {
        multiple: false, directory: false, title: "Abrir PDF",
        filters: [{ name: "Documentos PDF", extensions: ["pdf"] }],
      });
      if (r) await abrir(r);
    } catch (e) {
      mostrarError(String(e));
    }
  });
  await puente.escuchar("abrir-archivos", () => abrirPendientes().catch((e) => mostrarError(String(e))));
  await puente.escuchar("marco://soltar-archivos", (ev) => {
    const pdf = ev.payload.paths.filter((p) => p.toLowerCase().endsWith(".pdf"));
    if (pdf.length) abrir(pdf[0]);
  });
  await abrirPendientes();
}
