/* Ayudante de las pruebas de ventana: actúa como lo haría el usuario con X11.
 *   ventana_x existe <título>            sale con 0 si hay una ventana con ese título
 *   ventana_x cerrar <título>            le pide cerrarse (WM_DELETE_WINDOW), como el botón de cerrar
 *   ventana_x tecla <título> <tecla>...  le da el foco y pulsa las teclas (nombres X: Return, Escape, ctrl+l,
 *                                        ctrl+shift+z)
 *   ventana_x escribir <título> <texto>  le da el foco y escribe el texto
 *   ventana_x soltar <título> <uri>...   arrastra esos archivos desde fuera y los suelta en
 *                                        el centro de la ventana (protocolo XDND)
 *   ventana_x pasar <título> <uri>...    los arrastra por encima y se va sin soltarlos
 *   ventana_x captura <archivo.png>      guarda la pantalla entera (con los menús y diálogos
 *                                        que no salen en las capturas de la página)
 *   ventana_x leer <título>              le da el foco, elige con Ctrl+A todo el texto del campo
 *                                        que tiene el foco y lo escribe (de la selección PRIMARY);
 *                                        sale con 1 si no hay campo con texto
 *   ventana_x sin-titulo                 sale con 0 si se ve una ventana sin título (la pregunta
 *                                        de GTK antes de reemplazar un archivo)
 *   ventana_x emergente                  sale con 0 si se ve una ventana emergente (sin gestor y
 *                                        de más de 40 × 20, como la lista del autocompletado)
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <png.h>

static Display* d;

static int titulo_es(Window w, const char* t) {
    Atom nombre = XInternAtom(d, "_NET_WM_NAME", False), utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom tipo;
    int formato;
    unsigned long n, resto;
    unsigned char* v = NULL;
    int igual = 0;
    if (XGetWindowProperty(d, w, nombre, 0, 1024, False, utf8, &tipo, &formato, &n, &resto, &v) == Success && v) {
        igual = strcmp((char*)v, t) == 0;
        XFree(v);
        return igual;
    }
    char* c = NULL;
    if (XFetchName(d, w, &c) && c) {
        igual = strcmp(c, t) == 0;
        XFree(c);
    }
    return igual;
}

static Window buscar(Window raiz, const char* t, int nivel) {
    Window r, p, *hijos = NULL, hallada = 0;
    unsigned int n = 0;
    if (!XQueryTree(d, raiz, &r, &p, &hijos, &n)) return 0;
    for (unsigned int i = 0; i < n && !hallada; ++i) {
        XWindowAttributes a;
        /* Las ventanas sin gestor (override-redirect) no tienen botón de cerrar ni se sueltan
         * archivos en ellas: GTK deja una de 1×1 fuera de la pantalla, con el mismo título,
         * tras el primer arrastre soltado. */
        if (XGetWindowAttributes(d, hijos[i], &a) && a.map_state == IsViewable && !a.override_redirect &&
            titulo_es(hijos[i], t))
            hallada = hijos[i];
        else if (nivel < 2)
            hallada = buscar(hijos[i], t, nivel + 1);
    }
    if (hijos) XFree(hijos);
    return hallada;
}

/* Alguna ventana de primer nivel a la vista: emergente o, si no, sin título. */
static int hay_otra(int emergente) {
    Window r, p, *hijos = NULL;
    unsigned int n = 0;
    int hallada = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &r, &p, &hijos, &n)) return 0;
    for (unsigned int i = 0; i < n && !hallada; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, hijos[i], &a) || a.map_state != IsViewable) continue;
        if (emergente) {
            hallada = a.override_redirect && a.width > 40 && a.height > 20 && a.x + a.width > 0 && a.y + a.height > 0;
        } else if (!a.override_redirect) {
            Atom nombre = XInternAtom(d, "_NET_WM_NAME", False), tipo;
            int formato;
            unsigned long k, resto;
            unsigned char* v = NULL;
            char* c = NULL;
            int con = XGetWindowProperty(d, hijos[i], nombre, 0, 1, False, AnyPropertyType, &tipo, &formato, &k, &resto,
                                         &v) == Success && v && k > 0;
            if (v) XFree(v);
            if (!con && XFetchName(d, hijos[i], &c) && c) {
                con = c[0] != 0;
                XFree(c);
            }
            hallada = !con;
        }
    }
    if (hijos) XFree(hijos);
    return hallada;
}

/* Espera hasta 10 s a que aparezca la ventana. */
static Window esperar(const char* t) {
    for (int i = 0; i < 100; ++i) {
        Window w = buscar(DefaultRootWindow(d), t, 0);
        if (w) return w;
        usleep(100000);
    }
    fprintf(stderr, "no hay ninguna ventana \"%s\"\n", t);
    exit(2);
}

static void enfocar(Window w) {
    XWindowAttributes a;
    XGetWindowAttributes(d, w, &a);
    XRaiseWindow(d, w);
    XWarpPointer(d, None, w, 0, 0, 0, 0, a.width / 2, a.height / 2);
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XSync(d, False);
    usleep(200000);
}

static void pulsar(KeySym k, int mayus, int control) {
    KeyCode c = XKeysymToKeycode(d, k);
    KeyCode sh = XKeysymToKeycode(d, XK_Shift_L), ct = XKeysymToKeycode(d, XK_Control_L);
    if (!c) {
        fprintf(stderr, "tecla sin código: %lu\n", (unsigned long)k);
        exit(3);
    }
    if (control) XTestFakeKeyEvent(d, ct, True, 0);
    if (mayus) XTestFakeKeyEvent(d, sh, True, 0);
    XTestFakeKeyEvent(d, c, True, 0);
    XTestFakeKeyEvent(d, c, False, 0);
    if (mayus) XTestFakeKeyEvent(d, sh, False, 0);
    if (control) XTestFakeKeyEvent(d, ct, False, 0);
    XSync(d, False);
    usleep(30000);
}

static void escribir_caracter(unsigned char ch) {
    KeySym k = ch;  /* en Latin-1 el keysym es el propio código */
    KeyCode c = XKeysymToKeycode(d, k);
    int mayus = c && XkbKeycodeToKeysym(d, c, 0, 0) != k;
    pulsar(k, mayus, 0);
}

static void mensaje(Window destino, Atom tipo, long l0, long l1, long l2, long l3, long l4) {
    XEvent e;
    memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = destino;
    e.xclient.message_type = tipo;
    e.xclient.format = 32;
    e.xclient.data.l[0] = l0;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(d, destino, False, NoEventMask, &e);
    XFlush(d);
}

/* Atiende eventos hasta recibir el mensaje `esperado` (o 5 s); contesta las peticiones de
 * la selección con la lista de URI. Devuelve el primer dato del mensaje recibido o -1. */
static long atender(Atom esperado, Atom uri_list, const char* lista, long* dato1) {
    for (int i = 0; i < 500; ++i) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == SelectionRequest) {
                XSelectionRequestEvent* r = &e.xselectionrequest;
                XEvent n;
                memset(&n, 0, sizeof n);
                n.xselection.type = SelectionNotify;
                n.xselection.requestor = r->requestor;
                n.xselection.selection = r->selection;
                n.xselection.target = r->target;
                n.xselection.time = r->time;
                n.xselection.property = None;
                if (r->target == uri_list) {
                    XChangeProperty(d, r->requestor, r->property, uri_list, 8, PropModeReplace,
                                    (const unsigned char*)lista, (int)strlen(lista));
                    n.xselection.property = r->property;
                }
                XSendEvent(d, r->requestor, False, NoEventMask, &n);
                XFlush(d);
            } else if (e.type == ClientMessage && e.xclient.message_type == esperado) {
                if (dato1) *dato1 = e.xclient.data.l[1];
                return e.xclient.data.l[0];
            }
        }
        usleep(10000);
    }
    return -1;
}

static int soltar(Window w, int n, char** uris, int sin_soltar) {
    Atom aware = XInternAtom(d, "XdndAware", False), enter = XInternAtom(d, "XdndEnter", False),
         position = XInternAtom(d, "XdndPosition", False), status = XInternAtom(d, "XdndStatus", False),
         drop = XInternAtom(d, "XdndDrop", False), finished = XInternAtom(d, "XdndFinished", False),
         leave = XInternAtom(d, "XdndLeave", False), seleccion = XInternAtom(d, "XdndSelection", False),
         copiar = XInternAtom(d, "XdndActionCopy", False), uri_list = XInternAtom(d, "text/uri-list", False);
    Atom tipo;
    int formato;
    unsigned long k, resto;
    unsigned char* v = NULL;
    if (XGetWindowProperty(d, w, aware, 0, 1, False, AnyPropertyType, &tipo, &formato, &k, &resto, &v) != Success ||
        !v) {
        fprintf(stderr, "la ventana no acepta arrastres\n");
        return 4;
    }
    XFree(v);
    char lista[8192] = "";
    for (int i = 0; i < n; ++i) {
        strncat(lista, uris[i], sizeof lista - strlen(lista) - 3);
        strcat(lista, "\r\n");
    }
    Window origen = XCreateSimpleWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, 0, 0);
    XSetSelectionOwner(d, seleccion, origen, CurrentTime);
    XWindowAttributes a;
    XGetWindowAttributes(d, w, &a);
    int x = 0, y = 0;
    Window hijo;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), a.width / 2, a.height / 2, &x, &y, &hijo);
    XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, x, y);
    mensaje(w, enter, (long)origen, 5L << 24, (long)uri_list, 0, 0);
    long aceptado = 0;
    int ok = 0;
    for (int intento = 0; intento < 20 && !ok; ++intento) {
        mensaje(w, position, (long)origen, 0, ((long)x << 16) | y, CurrentTime, (long)copiar);
        if (atender(status, uri_list, lista, &aceptado) >= 0 && (aceptado & 1)) ok = 1;
        else usleep(100000);
    }
    if (!ok || sin_soltar) {
        mensaje(w, leave, (long)origen, 0, 0, 0, 0);
        if (ok) return 0;
        fprintf(stderr, "la ventana no aceptó el arrastre\n");
        return 5;
    }
    mensaje(w, drop, (long)origen, 0, CurrentTime, 0, 0);
    if (atender(finished, uri_list, lista, NULL) < 0) {
        fprintf(stderr, "la ventana no terminó de soltar\n");
        return 6;
    }
    return 0;
}

/* Lo que dice ahora el campo con el foco: se suelta la selección PRIMARY, Fin y Ctrl+A eligen
 * todo su texto (el campo la toma al cambiar lo elegido) y se lee. */
static int leer(void) {
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False), prop = XInternAtom(d, "VENTANA_X_LEIDO", False);
    Window yo = XCreateSimpleWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, 0, 0);
    XSetSelectionOwner(d, XA_PRIMARY, None, CurrentTime);
    pulsar(XK_End, 0, 0);
    pulsar(XK_a, 0, 1);
    int dueno = 0;
    for (int i = 0; i < 250 && !dueno; ++i) {
        dueno = XGetSelectionOwner(d, XA_PRIMARY) != None;
        if (!dueno) usleep(20000);
    }
    if (!dueno) {
        fprintf(stderr, "ningún campo con texto elegido\n");
        return 1;
    }
    XConvertSelection(d, XA_PRIMARY, utf8, prop, yo, CurrentTime);
    XFlush(d);
    for (int i = 0; i < 500; ++i) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type != SelectionNotify || e.xselection.requestor != yo) continue;
            if (e.xselection.property == None) {
                fprintf(stderr, "el campo no dio su texto\n");
                return 1;
            }
            Atom tipo;
            int formato;
            unsigned long n, resto;
            unsigned char* v = NULL;
            if (XGetWindowProperty(d, yo, prop, 0, 1 << 16, True, AnyPropertyType, &tipo, &formato, &n, &resto, &v) !=
                    Success ||
                !v)
                return 1;
            fwrite(v, 1, n, stdout);
            XFree(v);
            return 0;
        }
        usleep(10000);
    }
    fprintf(stderr, "el campo no contestó\n");
    return 1;
}

/* Desplazamiento y ancho en bits de una máscara de color del visual. */
static void canal(unsigned long mascara, int* desp, unsigned long* max) {
    *desp = 0;
    while (mascara && !(mascara & 1)) {
        mascara >>= 1;
        ++*desp;
    }
    *max = mascara ? mascara : 1;
}

static int captura(const char* ruta) {
    Window raiz = DefaultRootWindow(d);
    XWindowAttributes a;
    XGetWindowAttributes(d, raiz, &a);
    XImage* im = XGetImage(d, raiz, 0, 0, (unsigned)a.width, (unsigned)a.height, AllPlanes, ZPixmap);
    if (!im) {
        fprintf(stderr, "no se pudo leer la pantalla\n");
        return 7;
    }
    FILE* f = fopen(ruta, "wb");
    if (!f) {
        perror(ruta);
        XDestroyImage(im);
        return 8;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
    png_infop info = png ? png_create_info_struct(png) : NULL;
    unsigned char* fila = malloc((size_t)a.width * 3);
    int r = 8;
    if (!png || !info || !fila) goto fin;
    if (setjmp(png_jmpbuf(png))) goto fin;
    int dr, dg, db;
    unsigned long mr, mg, mb;
    canal(im->red_mask, &dr, &mr);
    canal(im->green_mask, &dg, &mg);
    canal(im->blue_mask, &db, &mb);
    png_init_io(png, f);
    png_set_IHDR(png, info, (png_uint_32)a.width, (png_uint_32)a.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            unsigned long p = XGetPixel(im, x, y);
            fila[3 * x] = (unsigned char)(((p & im->red_mask) >> dr) * 255 / mr);
            fila[3 * x + 1] = (unsigned char)(((p & im->green_mask) >> dg) * 255 / mg);
            fila[3 * x + 2] = (unsigned char)(((p & im->blue_mask) >> db) * 255 / mb);
        }
        png_write_row(png, fila);
    }
    png_write_end(png, NULL);
    r = 0;
fin:
    png_destroy_write_struct(&png, &info);
    free(fila);
    XDestroyImage(im);
    if (fclose(f) != 0) r = 8;
    if (r) fprintf(stderr, "no se pudo escribir %s\n", ruta);
    return r;
}

int main(int argc, char** argv) {
    if (argc < 2) return 64;
    d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "sin pantalla X\n");
        return 1;
    }
    const char* orden = argv[1];
    if (!strcmp(orden, "sin-titulo")) return hay_otra(0) ? 0 : 1;
    if (!strcmp(orden, "emergente")) return hay_otra(1) ? 0 : 1;
    if (argc < 3) return 64;
    if (!strcmp(orden, "captura")) return captura(argv[2]);
    if (!strcmp(orden, "existe")) return buscar(DefaultRootWindow(d), argv[2], 0) ? 0 : 1;
    Window w = esperar(argv[2]);
    if (!strcmp(orden, "cerrar")) {
        XEvent e;
        memset(&e, 0, sizeof e);
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, w, False, NoEventMask, &e);
        XSync(d, False);
        return 0;
    }
    if (!strcmp(orden, "soltar")) return soltar(w, argc - 3, argv + 3, 0);
    if (!strcmp(orden, "pasar")) return soltar(w, argc - 3, argv + 3, 1);
    enfocar(w);
    if (!strcmp(orden, "tecla")) {
        for (int i = 3; i < argc; ++i) {
            const char* n = argv[i];
            int control = strncmp(n, "ctrl+", 5) == 0;
            if (control) n += 5;
            int mayus = strncmp(n, "shift+", 6) == 0;
            if (mayus) n += 6;
            KeySym k = XStringToKeysym(n);
            if (k == NoSymbol) return 3;
            pulsar(k, mayus, control);
        }
        return 0;
    }
    if (!strcmp(orden, "leer")) return leer();
    if (!strcmp(orden, "escribir") && argc > 3) {
        for (const unsigned char* p = (const unsigned char*)argv[3]; *p; ++p) escribir_caracter(*p);
        return 0;
    }
    return 64;
}
