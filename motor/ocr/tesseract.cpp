// El programa tesseract: dónde están sus modelos y él mismo, su ejecución como proceso hijo
// sin intérprete de órdenes, y la lectura de su TSV.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "motor/base/procesos.hpp"

#include "motor/comun/utf8.hpp"
#include "motor/comun/winansi.hpp"
#include "motor/ocr/ocr.hpp"

// Runs the tesseract program on one page image and turns its TSV output into words placed in page
// points. ejecutar_tesseract writes the PNG to a private folder, forks the child, reads its pipes
// under time and size limits and returns the raw TSV; palabras_de_tsv and then palabras_a_puntos
// take it from there. Each run has its own folder, pipes and child, so several workers can run at
// once, sharing just a one-time sweep of folders left by dead processes. That sweep relies on the
// pid in the folder names. The lookups of program and models try environment variables before the
// Debian paths.
extern char** environ;

namespace brevian::motor::ocr {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTessdataDebian = "/usr/share/tesseract-ocr/5/tessdata";
constexpr std::string_view kTesseractDebian = "/usr/bin/tesseract";

// Unset, empty and non-UTF-8 values all give nullopt, so directorio_tessdata falls back to its
// default path instead of failing.
std::optional<std::string> variable(const char* nombre) {
    const char* v = std::getenv(nombre);
    if (!v || !*v || !utf8::valido(v)) return std::nullopt;
    return std::string(v);
}

bool es_ejecutable_regular(const fs::path& ruta) {
    struct stat st;
    // The regular-file test is needed because directories usually carry the execute bit too. stat
    // follows links, so a link to an executable passes.
    return ::stat(ruta.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(ruta.c_str(), X_OK) == 0;
}

std::string error_sistema(int e) { return std::strerror(e); }

constexpr std::string_view kPrefijoCarpeta = "brevian-ocr-";

fs::path carpeta_temporal_base() {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    // Creation and sweep both take the base from here, so the sweep looks where the folders are
    // made.
    if (ec || !base.is_absolute()) base = "/tmp";
    return base;
}

// Carpeta privada (0700) con la imagen de la página (0600); se borra al salir del ámbito.
class CarpetaPrivada {
public:
    CarpetaPrivada() = default;
    CarpetaPrivada(const CarpetaPrivada&) = delete;
    CarpetaPrivada& operator=(const CarpetaPrivada&) = delete;
    // The file goes first because rmdir removes only empty directories. An empty path means that
    // step was never reached.
    ~CarpetaPrivada() {
        if (!archivo_.empty()) ::unlink(archivo_.c_str());
        if (!carpeta_.empty()) ::rmdir(carpeta_.c_str());
    }

    Resultado<void> crear() {
        const fs::path base = carpeta_temporal_base();
        // La primera vez en el proceso, lo que dejaron los OCR de procesos nuestros matados.
        static std::once_flag una;
        // Threads that arrive during the first sweep wait for it to end. The sweep skips folders
        // bearing this process's own pid.
        std::call_once(una, [] { limpiar_carpetas_ocr(); });
        // El pid va en el nombre: limpiar_carpetas_ocr sabe así si su dueño sigue vivo.
        std::string plantilla = (base / (std::string(kPrefijoCarpeta) + std::to_string(::getpid()) + "-XXXXXX")).string();
        // mkdtemp fills in the X's inside plantilla itself, so carpeta_ is set only after it
        // succeeds.
        if (!::mkdtemp(plantilla.data()))
            return fallo("no se pudo crear la carpeta temporal del OCR en {}: {}", base.string(),
                         error_sistema(errno));
        carpeta_ = plantilla;
        return {};
    }

    // Needs crear() first, and is meant for one file per folder: archivo_ holds a single path, the
    // one the destructor deletes.
    Resultado<fs::path> escribir(std::string_view nombre, std::string_view datos) {
        fs::path ruta = carpeta_ / std::string(nombre);
        int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return fallo("no se pudo crear la imagen de la página: {}", error_sistema(errno));
        // Recorded before any data is written, so a half-written image is deleted as well when a
        // later step fails.
        archivo_ = ruta;
        std::size_t hecho = 0;
        while (hecho < datos.size()) {
            // write may take only part of the data: if 60,000 of 100,000 bytes go through, the
            // next turn starts at byte 60,000.
            ssize_t n = ::write(fd, datos.data() + hecho, datos.size() - hecho);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // Saved at once, since close can overwrite errno.
                int e = errno;
                ::close(fd);
                return fallo("no se pudo escribir la imagen de la página: {}", error_sistema(e));
            }
            hecho += static_cast<std::size_t>(n);
        }
        // Some file systems report a failed write only on close, so its result counts too.
        if (::close(fd) != 0) return fallo("no se pudo escribir la imagen de la página: {}", error_sistema(errno));
        return ruta;
    }

private:
    fs::path carpeta_;
    fs::path archivo_;
};

// El entorno del proceso con OMP_THREAD_LIMIT=kHilosOmp en lugar del que trajera (cada
// tesseract es un obrero de un hilo, y varios a la vez no se pisan los núcleos) y la
// configuración regional C: Tesseract lee sus parámetros y sus modelos con las funciones de C,
// que con coma decimal leen mal los números.
std::vector<std::string> entorno_hijo() {
    std::vector<std::string> v;
    for (char** e = environ; e && *e; ++e) {
        std::string_view s = *e;
        // Inherited values are dropped before the new ones are appended, so the child never sees
        // two entries for one name. LC_ALL overrides the other locale variables, which can
        // therefore stay.
        if (s.starts_with("LC_ALL=") || s.starts_with("LC_NUMERIC=") || s.starts_with("OMP_THREAD_LIMIT=")) continue;
        v.emplace_back(s);
    }
    v.push_back("OMP_THREAD_LIMIT=" + std::string(kHilosOmp));
    v.push_back("LC_ALL=C");
    return v;
}

// Si el descriptor de cancelar (o -1) está legible, sin esperar.
bool cancelado(int fd) {
    if (fd < 0) return false;
    pollfd p{fd, POLLIN, 0};
    // The byte in the pipe is not read, so the descriptor stays readable for the other workers
    // watching it.
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR));
}

// The pointers borrow the strings of v, which must outlive the result and stay unchanged until
// execve. The final null is the end mark that execve requires.
std::vector<char*> punteros(std::vector<std::string>& v) {
    std::vector<char*> p;
    p.reserve(v.size() + 1);
    for (auto& s : v) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// An end set to -1 is closed, so cerrar can be called again without harm and the destructor closes
// whatever an early return left open.
struct Tubo {
    int fd[2] = {-1, -1};
    ~Tubo() { cerrar(0), cerrar(1); }
    void cerrar(int i) {
        if (fd[i] >= 0) ::close(fd[i]);
        fd[i] = -1;
    }
};

void matar_y_esperar(pid_t pid) {
    ::kill(pid, SIGKILL);
    // Waiting after the kill reaps the child, so no zombie remains, and the image folder is
    // removed only once the child is gone.
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// Última línea del texto, sin su final "\n" o "\r\n".
std::string ultima_linea(std::string_view s) {
    if (s.ends_with("\n")) s.remove_suffix(1);
    if (s.ends_with("\r")) s.remove_suffix(1);
    // For "a\nb\r\n" the two trims leave "a\nb", and cutting after the last remaining newline
    // gives "b".
    auto p = s.rfind('\n');
    if (p != std::string_view::npos) s.remove_prefix(p + 1);
    return utf8::tolerante(s);
}

std::string texto_tiempo(std::chrono::milliseconds t) {
    // Rounds up to whole seconds: 1,500 ms gives 2 s, while 60,000 ms stays 60 s.
    auto s = (t.count() + 999) / 1000;
    return std::to_string(s) + " s";
}

float leer_real(std::string_view s) {
    if (s.starts_with("+")) s.remove_prefix(1);
    float v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole field must be a finite number; an empty field, "12x" or "inf" gives 0. from_chars
    // ignores the locale but rejects a leading plus, hence the trim above.
    if (ec != std::errc() || p != s.data() + s.size() || !std::isfinite(v)) return 0;
    return v;
}

uint32_t leer_natural(std::string_view s) {
    if (s.starts_with("+")) s.remove_prefix(1);
    if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return 0;
    uint32_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // A value too large for 32 bits, such as 4294967296, gives 0 rather than a wrapped number.
    if (ec != std::errc() || p != s.data() + s.size()) return 0;
    return v;
}

}  // namespace

// Works on a best-effort basis: an entry that cannot be checked or removed is skipped, and the
// result counts only folders really deleted.
uint64_t limpiar_carpetas_ocr() {
    const fs::path base = carpeta_temporal_base();
    DIR* d = ::opendir(base.c_str());
    if (!d) return 0;
    const int dfd = ::dirfd(d);
    uint64_t quitadas = 0;
    while (dirent* e = ::readdir(d)) {
        std::string_view n = e->d_name;
        if (!n.starts_with(kPrefijoCarpeta)) continue;
        // brevian-ocr-<pid>-XXXXXX
        std::string_view resto = n.substr(kPrefijoCarpeta.size());
        auto guion = resto.find('-');
        // For "1234-a1B2c3" the dash is at 4 and 11 - 4 - 1 = 6 characters follow, so it matches.
        // Ten digits are enough for the largest pid accepted below, 2147483647.
        if (guion == 0 || guion == std::string_view::npos || guion > 10 || resto.size() - guion - 1 != 6) continue;
        std::string_view cifras = resto.substr(0, guion);
        if (!std::all_of(cifras.begin(), cifras.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
        const long pid = std::strtol(std::string(cifras).c_str(), nullptr, 10);
        struct stat st {};
        // A symbolic link is not followed, so it fails the directory test. Only folders of this
        // user and of another process go on.
        if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != ::geteuid() || pid <= 0 || pid > INT32_MAX || static_cast<pid_t>(pid) == ::getpid())
            continue;
        if (!proceso_terminado(static_cast<pid_t>(pid), st.st_mtime)) continue;
        // Dentro solo hay archivos (la imagen de la página): se borran sin seguir enlaces.
        int cfd = ::openat(dfd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (cfd < 0) continue;
        // On success the stream owns cfd and closedir closes it; on failure cfd must be closed by
        // hand.
        if (DIR* c = ::fdopendir(cfd)) {
            while (dirent* x = ::readdir(c)) {
                std::string_view xn = x->d_name;
                if (xn == "." || xn == "..") continue;
                (void)::unlinkat(cfd, x->d_name, 0);
            }
            ::closedir(c);
        } else {
            ::close(cfd);
        }
        // Removes only an empty directory, so a folder with anything left inside stays and is not
        // counted.
        if (::unlinkat(dfd, e->d_name, AT_REMOVEDIR) == 0) ++quitadas;
    }
    ::closedir(d);
    return quitadas;
}

fs::path directorio_tessdata() {
    if (auto v = variable("BREVIAN_TESSDATA")) return fs::path(*v);
    return fs::path(kTessdataDebian);
}

std::vector<std::string> idiomas_ocr(const std::vector<std::string>& nombres) {
    static constexpr std::string_view ext = ".traineddata";
    std::vector<std::string> codigos;
    for (const auto& n : nombres) {
        // "spa.traineddata" becomes "spa". The osd model detects orientation and script rather
        // than a language, so it is left out.
        if (!utf8::valido(n) || !n.ends_with(ext)) continue;
        std::string codigo = n.substr(0, n.size() - ext.size());
        if (codigo != "osd") codigos.push_back(std::move(codigo));
    }
    return codigos;
}

std::vector<std::string> idiomas_instalados() {
    std::vector<std::string> nombres;
    std::error_code ec;
    fs::directory_iterator it(directorio_tessdata(), ec);
    // An unreadable models folder counts as having no languages, which makes comprobar_idiomas
    // reject the request.
    if (ec) return {};
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        nombres.push_back(it->path().filename().string());
    }
    return idiomas_ocr(nombres);
}

Resultado<fs::path> localizar_tesseract() {
    // Read directly rather than through variable(): a value that is set but unusable must be an
    // error, not a silent fall back to the Debian program.
    if (const char* v = std::getenv("BREVIAN_TESSERACT"); v && *v) {
        fs::path ruta = v;
        if (!utf8::valido(v) || !ruta.is_absolute() || !es_ejecutable_regular(ruta))
            return fallo("BREVIAN_TESSERACT debe ser la ruta absoluta de un programa ejecutable: {}",
                         utf8::tolerante(v));
        return ruta;
    }
    fs::path debian(kTesseractDebian);
    if (es_ejecutable_regular(debian)) return debian;
    return fallo("no se encuentra Tesseract: instala el componente de OCR de Brevian");
}

Resultado<float> acotar_ppp(float ppp) {
    // The finite test is needed for NaN, which would pass the comparison with 0. Valid values
    // outside the limits are clamped, not rejected.
    if (!std::isfinite(ppp) || ppp <= 0)
        return fallo("la resolución del OCR debe ser un número mayor que 0 (ppp)");
    return std::clamp(ppp, kPppMinimo, kPppMaximo);
}

std::chrono::milliseconds tiempo_para_pixeles(uint64_t pixeles) {
    // An image of 8,000,000 pixels gets 60,000 + 160,000 ms, that is 220 s.
    return std::chrono::milliseconds(60'000 + pixeles / 50);  // 20 s por millón
}

Resultado<std::string> ejecutar_tesseract(const fs::path& programa, std::string_view png, std::string_view idiomas,
                                          uint32_t ppp, const fs::path& tessdata, const Topes& topes) {
    // Declared first so that it is destroyed last; the image is deleted on every return path.
    CarpetaPrivada carpeta;
    BRV_PROBAR_VACIO(carpeta.crear());
    BRV_PROBAR(fs::path imagen, carpeta.escribir("pagina.png", png));

    // Each value is its own argument, with no shell to split or expand it. "stdout" sends the
    // result to the pipe, and the last options leave TSV as the output instead of plain text.
    std::vector<std::string> args{programa.string(), imagen.string(), "stdout", "-l", std::string(idiomas),
                                  "--psm", "3", "--dpi", std::to_string(ppp), "--tessdata-dir", tessdata.string(),
                                  "-c", "tessedit_create_txt=0", "-c", "tessedit_create_tsv=1"};
    std::vector<std::string> env = entorno_hijo();
    // Built before the fork because the child must not allocate: another thread could have held
    // the allocator's lock at that moment.
    std::vector<char*> argv = punteros(args), envp = punteros(env);

    Tubo salida, errores;
    // Close-on-exec keeps a tesseract started by another thread from holding these write ends
    // open, which would delay the end of file seen here.
    if (::pipe2(salida.fd, O_CLOEXEC) != 0 || ::pipe2(errores.fd, O_CLOEXEC) != 0)
        return con_contexto(Error(error_sistema(errno)), "no se pudo ejecutar Tesseract");

    // El hijo muere con el hilo que lo lanzó (PR_SET_PDEATHSIG): si matan este proceso, Tesseract
    // no se queda trabajando solo. posix_spawn no lo puede pedir, así que fork y, en el hijo,
    // solo llamadas seguras tras fork hasta execve; un fallo de execve llega por `aviso`.
    Tubo aviso;
    if (::pipe2(aviso.fd, O_CLOEXEC) != 0) return con_contexto(Error(error_sistema(errno)), "no se pudo ejecutar Tesseract");
    const int nulo = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nulo < 0) return con_contexto(Error(error_sistema(errno)), "no se pudo ejecutar Tesseract");
    const pid_t padre = ::getpid();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // El padre murió antes del prctl: ya no hay quién lo espere.
        if (::getppid() != padre) ::_exit(127);
        // Señales por omisión y sin bloquear (el motor puede ignorar SIGPIPE).
        struct sigaction omision {};
        omision.sa_handler = SIG_DFL;
        ::sigaction(SIGPIPE, &omision, nullptr);
        // An ignored signal and the signal mask both survive execve, so they have to be reset
        // here.
        sigset_t vacio;
        sigemptyset(&vacio);
        ::sigprocmask(SIG_SETMASK, &vacio, nullptr);
        // The copies made by dup2 do not inherit close-on-exec, so only descriptors 0, 1 and 2
        // stay open across execve from this set.
        if (::dup2(nulo, 0) < 0 || ::dup2(salida.fd[1], 1) < 0 || ::dup2(errores.fd[1], 2) < 0) {
            int e = errno;
            (void)!::write(aviso.fd[1], &e, sizeof e);
            ::_exit(127);
        }
        ::execve(programa.c_str(), argv.data(), envp.data());
        int e = errno;
        (void)!::write(aviso.fd[1], &e, sizeof e);
        ::_exit(127);
    }
    const int error_fork = errno;
    ::close(nulo);
    // The parent must drop its write ends, or its own copies would keep the pipes from ever
    // reaching end of file and the read of aviso would block.
    salida.cerrar(1);
    errores.cerrar(1);
    aviso.cerrar(1);
    if (pid < 0) return con_contexto(Error(error_sistema(error_fork)), "no se pudo ejecutar Tesseract");
    int r = 0;
    for (;;) {
        int e = 0;
        // A successful execve closes the other end and the read returns 0, leaving r at 0. A
        // failed one delivers the child's errno as a whole int.
        ssize_t n = ::read(aviso.fd[0], &e, sizeof e);
        if (n < 0 && errno == EINTR) continue;
        if (n == static_cast<ssize_t>(sizeof e)) r = e;
        break;
    }
    if (r != 0) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (r != 0) return con_contexto(Error(error_sistema(r)), "no se pudo ejecutar Tesseract");

    // Las dos salidas a la vez, con topes, hasta que se cierran y el hijo termina.
    const auto fin = std::chrono::steady_clock::now() + topes.tiempo;
    std::string out, err;
    int estado = 0;
    char buf[65536];
    for (;;) {
        auto queda = std::chrono::duration_cast<std::chrono::milliseconds>(fin - std::chrono::steady_clock::now());
        if (queda.count() <= 0) {
            matar_y_esperar(pid);
            return fallo("Tesseract no ha terminado en {} y se ha detenido", texto_tiempo(topes.tiempo));
        }
        if (cancelado(topes.cancelar)) {
            matar_y_esperar(pid);
            return fallo(Clase::Cancelado, std::string(kCancelado));
        }
        // Closed pipes do not prove the child has exited. Checking without blocking, about every
        // 20 ms, keeps the deadline and cancellation working meanwhile.
        if (salida.fd[0] < 0 && errores.fd[0] < 0) {
            pid_t w = ::waitpid(pid, &estado, WNOHANG);
            if (w == pid) break;
            if (w < 0 && errno != EINTR) return con_contexto(Error(error_sistema(errno)), "no se pudo esperar a Tesseract");
            pollfd c{topes.cancelar, POLLIN, 0};
            ::poll(&c, topes.cancelar >= 0 ? 1 : 0, static_cast<int>(std::min<int64_t>(queda.count(), 20)));
            continue;
        }
        pollfd fds[3];
        int n = 0;
        // Points back into each Tubo, so closing an end below also marks it -1 there and the next
        // turn stops polling it.
        int* cual[2];
        for (Tubo* t : {&salida, &errores})
            if (t->fd[0] >= 0) {
                fds[n] = {t->fd[0], POLLIN, 0};
                cual[n++] = &t->fd[0];
            }
        // El de cancelar va el último y solo despierta la espera: se mira al dar la vuelta.
        int vigilados = n;
        if (topes.cancelar >= 0) fds[vigilados++] = {topes.cancelar, POLLIN, 0};
        // Waits at most one second before the deadline is checked again. An interrupted call
        // returns -1, which skips the read loop and goes round again.
        int p = ::poll(fds, static_cast<nfds_t>(vigilados), static_cast<int>(std::min<int64_t>(queda.count(), 1000)));
        if (p < 0 && errno != EINTR) {
            int e = errno;
            matar_y_esperar(pid);
            return con_contexto(Error(error_sistema(e)), "no se pudo leer la salida de Tesseract");
        }
        for (int i = 0; i < n && p > 0; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t leido = ::read(fds[i].fd, buf, sizeof buf);
            if (leido < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            // Zero means end of file. Only this end is closed; the other pipe may still have data.
            if (leido <= 0) {
                ::close(*cual[i]);
                *cual[i] = -1;
                continue;
            }
            if (cual[i] == &salida.fd[0]) {
                // Tested before appending, so out never grows beyond topes.salida.
                if (out.size() + static_cast<std::size_t>(leido) > topes.salida) {
                    matar_y_esperar(pid);
                    return fallo("Tesseract ha devuelto más de {} MiB y se ha detenido", topes.salida >> 20);
                }
                out.append(buf, static_cast<std::size_t>(leido));
            } else {
                err.append(buf, static_cast<std::size_t>(leido));
                // Trims only past twice the limit, back to the last topes.errores bytes, so not
                // every read moves the text. The tail is what ultima_linea needs.
                if (err.size() > 2 * topes.errores) err.erase(0, err.size() - topes.errores);
            }
        }
    }
    if (WIFEXITED(estado) && WEXITSTATUS(estado) == 0) return out;
    std::string linea = ultima_linea(err);
    // The last error line wins; the signal number is used only when the child left no message.
    if (WIFSIGNALED(estado) && linea.empty()) linea = formatear("terminó por la señal {}", WTERMSIG(estado));
    return fallo("Tesseract ha fallado: {}", linea);
}

std::vector<PalabraOcr> palabras_de_tsv(std::string_view bruto) {
    std::string texto = utf8::tolerante(bruto);
    std::vector<std::string> lineas = partir_texto(texto);
    std::vector<PalabraOcr> v;
    // Starts at 1 because the first TSV line holds the column names.
    for (std::size_t i = 1; i < lineas.size(); ++i) {
        std::string_view l = lineas[i];
        std::vector<std::string_view> col;
        for (;;) {
            auto p = l.find('\t');
            col.push_back(l.substr(0, p));
            if (p == std::string_view::npos) break;
            l.remove_prefix(p + 1);
        }
        // Level 5 rows are words; lower levels describe the page, blocks, paragraphs and lines.
        // The text is the twelfth column, so shorter rows are dropped.
        if (col.size() < 12 || col[0] != "5") continue;
        std::string_view t = recortar_espacios(col[11]);
        if (t.empty()) continue;
        // Columns 6 to 9 are the box in pixels, 10 the confidence, and 2 to 4 the block, paragraph
        // and line. A malformed number becomes 0 and the word is kept.
        v.push_back(PalabraOcr{std::string(t), leer_real(col[6]), leer_real(col[7]), leer_real(col[8]),
                               leer_real(col[9]), leer_real(col[10]), leer_natural(col[2]), leer_natural(col[3]),
                               leer_natural(col[4])});
    }
    return v;
}

std::vector<PalabraColocada> palabras_a_puntos(const std::vector<PalabraOcr>& palabras, float sx, float sy,
                                               float alto) {
    // Image rows count downwards and page points upwards, so heights are subtracted from alto.
    // With a scale of 0.24 and alto 842, a box at left 100, top 200, 50 wide and 25 high becomes
    // left 24, bottom 788, right 36, top 794.
    std::vector<PalabraColocada> v;
    v.reserve(palabras.size());
    for (const auto& p : palabras)
        v.push_back(PalabraColocada{p.texto,
                                    {p.izquierda * sx, alto - (p.arriba + p.alto) * sy, (p.izquierda + p.ancho) * sx,
                                     alto - p.arriba * sy},
                                    p.bloque,
                                    p.parrafo,
                                    p.linea,
                                    p.confianza});
    return v;
}

}  // namespace brevian::motor::ocr
