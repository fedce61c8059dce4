// La limpieza de las pruebas de ventana: para lo que lanzó el archivo (la aplicación de su
// sesión y los hijos de esta) aunque el archivo acabe cortado, y deja en marcha las demás
// copias de Brevian, como la que tenga abierta el usuario.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { binario, carpetaTemporal, pdfPaginas, sesionDePrueba, terminar, procesosPropios, esperarA } from "./fixturas.mjs";

const tmp = carpetaTemporal("limpieza");
const pdf = path.join(tmp, "dos.pdf");
fs.writeFileSync(pdf, pdfPaginas(2));
after(() => fs.rmSync(tmp, { recursive: true, force: true }));

const programa = fs.realpathSync(binario);
const ejecuta = (pid) => { try { return fs.readlinkSync(`/proc/${pid}/exe`) === programa; } catch { return false; } };
const vivo = (pid) => { try { process.kill(pid, 0); return true; } catch { return false; } };
const matar = (pids) => { for (const p of pids) { try { process.kill(p, "SIGKILL"); } catch {} } };
// El entorno de este proceso sin su marca: lo lanzado con él no es de la prueba.
const entornoAjeno = (extra) => {
  const e = { ...process.env, ...extra };
  delete e.BREVIAN_PRUEBA_ESCRITORIO;
  delete e.NODE_TEST_CONTEXT;
  return e;
};

test("la limpieza cierra la aplicación de la sesión y deja la del usuario", { timeout: 90000 }, async () => {
  // Sin bus de sesión, la del usuario no es instancia única: la de la prueba abre su ventana.
  const delUsuario = spawn(binario, [pdf], { env: entornoAjeno({ DBUS_SESSION_BUS_ADDRESS: "unix:path=/nonexistent" }), stdio: "ignore" });
  try {
    await esperarA(() => ejecuta(delUsuario.pid), 10000, "la copia del usuario en marcha");
    const { controlador, driver } = await sesionDePrueba([pdf]);
    const deLaPrueba = procesosPropios();
    assert.ok(deLaPrueba.some(ejecuta), "la aplicación de la sesión lleva la marca de la prueba");
    assert.ok(!deLaPrueba.includes(delUsuario.pid));
    await terminar(driver, controlador, null);
    assert.deepEqual(procesosPropios(), []);
    assert.ok(vivo(delUsuario.pid) && ejecuta(delUsuario.pid), "la copia del usuario sigue abierta");
  } finally {
    delUsuario.kill("SIGKILL");
  }
});

test("un archivo de pruebas cortado con SIGTERM no deja su aplicación abierta", { timeout: 90000 }, async () => {
  const fixturas = new URL("./fixturas.mjs", import.meta.url).href;
  const hijo = spawn(process.execPath, ["--input-type=module", "-e", `
    import { sesionDePrueba } from ${JSON.stringify(fixturas)};
    await sesionDePrueba([${JSON.stringify(pdf)}]);
    console.log(process.env.BREVIAN_PRUEBA_ESCRITORIO);
    setInterval(() => {}, 1000);`], { env: entornoAjeno(), stdio: ["ignore", "pipe", "inherit"] });
  const fin = new Promise((ok) => hijo.on("exit", ok));
  let salida = "";
  hijo.stdout.on("data", (d) => { salida += d; });
  const marca = await esperarA(() => salida.includes("\n") && salida.trim(), 60000, "la sesión del archivo hijo");
  try {
    assert.ok(procesosPropios(marca).some(ejecuta), "la aplicación del hijo en marcha");
    hijo.kill("SIGTERM");
    await fin;
    assert.deepEqual(procesosPropios(marca), []);
  } finally {
    matar(procesosPropios(marca));
  }
});
