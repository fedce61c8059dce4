// La ventana de la ayuda: se abre desde la barra y el menú, se reutiliza o se sustituye, no
// tiene canal con el proceso, no sale de la ayuda, y su buscador funciona con el teclado.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { By, Key } from "selenium-webdriver";
import fs from "node:fs";
import { capturas, carpetaTemporal, pdfTexto, sesionDePrueba, terminar, esperar, esperarA } from "./fixturas.mjs";

const tmp = carpetaTemporal("ayuda");
const pdf = path.join(tmp, "texto.pdf");
fs.writeFileSync(pdf, pdfTexto());
let controlador, driver, principal;
const js = (codigo, ...args) => driver.executeScript(codigo, ...args);
const captura = async (n) => fs.writeFileSync(path.join(capturas, n), await driver.takeScreenshot(), "base64");

before(async () => {
  ({ controlador, driver } = await sesionDePrueba([pdf]));
  principal = await driver.getWindowHandle();
  await esperarA(() => js("return !!document.querySelector('.barra-sup') && !!document.querySelector('button[title=\"Ayuda\"]')"), 20000, "barra superior");
});
after(() => terminar(driver, controlador, tmp));

async function ventanaAyuda() {
  return esperarA(async () => (await driver.getAllWindowHandles()).find((h) => h !== principal), 10000, "ventana de la ayuda");
}
async function enAyuda(fn) {
  await driver.switchTo().window(await ventanaAyuda());
  try {
    await esperarA(() => js("return document.readyState === 'complete' && document.documentElement.classList.contains('en-app')"), 10000, "página de ayuda");
    return await fn();
  } finally {
    await driver.switchTo().window(principal);
  }
}

test("la barra superior abre la portada; una segunda vez la reutiliza", { timeout: 60000 }, async () => {
  await driver.findElement(By.css('button[title="Ayuda"]')).click();
  const h = await ventanaAyuda();
  await enAyuda(async () => {
    assert.match(await driver.getCurrentUrl(), /^brevian-app:\/\/app\/web\/ayuda\/index\.html$/);
    assert.equal(await driver.getTitle(), "Ayuda de Brevian · Guías y tutoriales");
    // Sin canal con el proceso ni puente.
    assert.deepEqual(await js("return [typeof window.__BREVIAN_INTERNO__, !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.brevian)]"),
      ["undefined", false]);
    // Enlaces: dentro de la ayuda con index.html, el logotipo a la portada, los de fuera como texto.
    const enlaces = await js(`const a = (s) => document.querySelector(s);
      return [a('.tarjeta-tema a[href*="buscar"]').getAttribute('href'), a('a.logo').getAttribute('href'),
              a('.boton.principal').hasAttribute('href'), a('.boton.principal').classList.contains('sin-enlace'),
              getComputedStyle(a('.pie')).display]`);
    assert.equal(enlaces[0], "buscar/index.html");
    assert.match(enlaces[1], /\/web\/ayuda\/index\.html$/);
    assert.deepEqual(enlaces.slice(2), [false, true, "none"]);
    await captura("ayuda-portada.png");
    // Fuera de la ayuda no se navega.
    await js("location.href = '/index.html'");
    await esperar(500);
    assert.match(await driver.getCurrentUrl(), /\/web\/ayuda\/index\.html$/);
  });
  await driver.findElement(By.css('button[title="Ayuda"]')).click();
  await esperar(800);
  assert.deepEqual((await driver.getAllWindowHandles()).filter((x) => x !== principal), [h]);
});

test("buscar con el teclado: «/», flechas e Intro abren el artículo", { timeout: 60000 }, async () => {
  await enAyuda(async () => {
    await driver.findElement(By.css("body")).sendKeys("/");
    assert.equal(await js("return document.activeElement === document.querySelector('form.grande input')"), true);
    await driver.switchTo().activeElement().then((e) => e.sendKeys("juntar pdf"));
    await esperarA(() => js("return document.querySelectorAll('form.grande [role=option]').length"), 5000, "resultados");
    assert.match(await js("return document.querySelector('form.grande [role=option] a').getAttribute('href')"), /combinar-archivos\/index\.html/);
    assert.match(await js("return document.querySelector('form.grande [role=status]').textContent"), /^\d+ resultados?$/);
    await captura("ayuda-resultados.png");
    const campo = await driver.switchTo().activeElement();
    await campo.sendKeys(Key.ARROW_DOWN);
    assert.equal(await js("const i = document.querySelector('form.grande input'); return i.getAttribute('aria-activedescendant')"), "op-0-0");
    await campo.sendKeys(Key.ENTER);
    await esperarA(async () => /combinar-archivos\/index\.html/.test(await driver.getCurrentUrl()), 5000, "artículo");
    await esperarA(() => js("return document.documentElement.classList.contains('en-app')"), 5000, "artículo cargado");
    await captura("ayuda-articulo.png");
    // Lo escrito vuelve como texto, no como HTML.
    await js("const i = document.querySelector('.en-cabecera input'); i.focus(); i.value = '<img src=x onerror=window.__x=1> zzqq'; i.dispatchEvent(new Event('input'))");
    await esperarA(() => js("return document.querySelector('.en-cabecera .r-vacio')"), 5000, "sin resultados");
    assert.equal(await js("return [!!document.querySelector('.en-cabecera .r-vacio img'), window.__x === undefined].join()"), "false,true");
  });
});

test("Tutoriales desde el menú sustituye la ventana abierta", { timeout: 60000 }, async () => {
  const antes = await ventanaAyuda();
  // La entrada del menú nativo llega a la página como el evento que manda GTK al elegirla.
  await js("window.__BREVIAN_INTERNO__.__evento('menu-accion', { id: 'tutoriales' })");
  const nueva = await esperarA(async () => (await driver.getAllWindowHandles()).find((h) => h !== principal && h !== antes), 10000, "ventana nueva");
  assert.ok(nueva);
  await enAyuda(async () => assert.match(await driver.getCurrentUrl(), /\/web\/ayuda\/tutoriales\/index\.html$/));
  assert.equal((await driver.getAllWindowHandles()).length, 2);
});
