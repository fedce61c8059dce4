/*
 * Unpacks a gzip-compressed tar from a descriptor and puts it into service as a new version under
 * a root folder. That root holds "versiones", with a folder per version, and "actual", a link to
 * the one in use. Installing extracts into a hidden partial folder, checks that the program is
 * there, renames the folder, swaps the link and then removes older versions. Until the swap the
 * link still points to the previous version, so an earlier failure leaves that one in use.
 * Contents are synced to disk before the name or link that leads to them is put in place.
 */
#include "src/actualizar/paquete.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace brevian::actualizar {

namespace fs = std::filesystem;

namespace {

std::string sys_error() { return std::strerror(errno); }

// Owns a descriptor and closes it on leaving the scope; a negative value means there is none.
// Copying is forbidden because two owners would close the same number twice.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

Resultado<void> sincronizar(const fs::path& p) {
    // Syncing a folder makes its entries durable, that is, names created or renamed in it. The
    // contents of the files need their own fsync.
    Fd f(::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (f.get() < 0 || ::fsync(f.get()) != 0) return fallo("no se puede sincronizar {}: {}", p.string(), sys_error());
    return {};
}

// Lector de gzip sobre un descriptor.
class Gzip {
public:
    explicit Gzip(int fd) : fd_(fd) {
        // Zeroed fields make zlib use its own allocator and let inflateEnd run harmlessly even if
        // initialisation failed.
        std::memset(&z_, 0, sizeof z_);
        // Adding 16 to the window bits makes zlib accept the gzip format and nothing else.
        ok_ = inflateInit2(&z_, MAX_WBITS + 16) == Z_OK;
    }
    ~Gzip() { inflateEnd(&z_); }

    // Lee exactamente n bytes (n == 0 vale); falla si el flujo se acaba antes.
    Resultado<void> leer(void* destino, std::size_t n) {
        if (!ok_) return fallo("no se puede descomprimir el paquete");
        z_.next_out = static_cast<Bytef*>(destino);
        z_.avail_out = static_cast<uInt>(n);
        // The loop ends when the destination is full. Compressed bytes left over stay in entrada_
        // for the next call, so the descriptor runs ahead of what has been delivered.
        while (z_.avail_out > 0) {
            if (fin_) return fallo("el paquete está cortado");
            if (z_.avail_in == 0) {
                ssize_t r = ::read(fd_, entrada_, sizeof entrada_);
                if (r < 0) {
                    if (errno == EINTR) continue;
                    return fallo("no se puede leer el paquete: {}", sys_error());
                }
                if (r == 0) return fallo("el paquete está cortado");
                z_.next_in = entrada_;
                z_.avail_in = static_cast<uInt>(r);
            }
            int e = inflate(&z_, Z_NO_FLUSH);
            // The end is only noted here, because this same step may have delivered the last bytes
            // needed. It becomes an error if more are still wanted.
            if (e == Z_STREAM_END) fin_ = true;
            else if (e != Z_OK) return fallo("el paquete no es un gzip válido");
        }
        return {};
    }

private:
    int fd_;
    z_stream z_;
    bool ok_ = false;
    bool fin_ = false;
    Bytef entrada_[1 << 16];
};

std::uint64_t octal(const char* c, std::size_t n, bool& bien) {
    // Base 256 para tamaños grandes (primer byte con el bit alto).
    if (n && (static_cast<unsigned char>(c[0]) & 0x80)) {
        // The marker bit is removed and the remaining bytes are read as one big-endian number:
        // final bytes 01 00 give 256.
        std::uint64_t v = static_cast<unsigned char>(c[0]) & 0x7F;
        for (std::size_t i = 1; i < n; ++i) {
            // If the top byte is already in use, the next shift would lose it, so the number does
            // not fit in 64 bits.
            if (v >> 56) bien = false;
            v = (v << 8) | static_cast<unsigned char>(c[i]);
        }
        return v;
    }
    std::uint64_t v = 0;
    std::size_t i = 0;
    while (i < n && c[i] == ' ') ++i;
    // "0000644" gives 6·64 + 4·8 + 4 = 420. After the digits just blanks or NULs are accepted, and
    // a blank field is worth 0.
    for (; i < n && c[i] >= '0' && c[i] <= '7'; ++i) v = v * 8 + static_cast<std::uint64_t>(c[i] - '0');
    for (; i < n; ++i)
        if (c[i] != ' ' && c[i] != '\0') bien = false;
    return v;
}

// A field that fills its n bytes has no terminator, so the search for the end is bounded.
std::string campo(const char* c, std::size_t n) { return std::string(c, strnlen(c, n)); }

// Ruta relativa sin "..", sin "." ni componentes vacíos (salvo una "/" final de carpeta).
std::optional<fs::path> ruta_segura(std::string nombre) {
    while (nombre.starts_with("./")) nombre.erase(0, 2);
    while (!nombre.empty() && nombre.back() == '/') nombre.pop_back();
    // An empty path means the root itself and is not an error; nullopt is the refusal. "./bin/x/"
    // becomes "bin/x", and "./" ends here.
    if (nombre.empty() || nombre == ".") return fs::path();  // la raíz del árbol
    if (nombre.front() == '/') return std::nullopt;
    fs::path p(nombre);
    for (const auto& c : p) {
        if (c == ".." || c == "." || c.empty()) return std::nullopt;
    }
    return p;
}

// Judges the text of the target without looking at the disk: "lib.so.1" passes, while "/lib/a" and
// "../a" do not.
bool enlace_seguro(const fs::path& destino_enlace) {
    if (destino_enlace.empty() || destino_enlace.is_absolute()) return false;
    for (const auto& c : destino_enlace)
        if (c == "..") return false;
    return true;
}

Resultado<void> escribir_todo(int fd, const char* p, std::size_t n) {
    while (n) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return fallo("no se puede escribir: {}", sys_error());
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return {};
}

}  // namespace

Resultado<void> extraer_paquete(int fd, const fs::path& destino) {
    Gzip gz(fd);
    // Folders known to exist, starting with the destination. The set saves creating parents again
    // and is the list of what to sync at the end.
    std::set<fs::path> carpetas{destino};
    std::string nombre_largo;
    std::vector<char> buf(1 << 16);
    std::size_t entradas = 0;
    for (;;) {
        char h[512];
        // The archive has to end with a block of zeros. If the stream runs out before it, this
        // read fails, so a cut package is not taken as complete.
        BRV_PROBAR_VACIO(gz.leer(h, sizeof h));
        bool vacio = true;
        for (char c : h)
            if (c) vacio = false;
        if (vacio) break;
        bool bien = true;
        std::uint64_t suma = octal(h + 148, 8, bien), calculada = 0;
        // The sum covers the 512 header bytes with the checksum field itself counted as eight
        // blanks, as the tar format lays down.
        for (int i = 0; i < 512; ++i)
            calculada += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(h[i]);
        const std::uint64_t tam = octal(h + 124, 12, bien);
        const unsigned modo = static_cast<unsigned>(octal(h + 100, 8, bien));
        if (!bien || suma != calculada) return fallo("la cabecera de una entrada del paquete está dañada");
        const char tipo = h[156];
        // Contents are padded to whole blocks: 1000 bytes leave 488 in the last one and need 24
        // more. The outer modulo turns 512 into 0 when the size is exact, as with 1024.
        const std::uint64_t relleno = (512 - tam % 512) % 512;

        // Nombres largos (GNU) y cabeceras pax: se leen y se aplican a la entrada siguiente.
        if (tipo == 'L' || tipo == 'x' || tipo == 'g') {
            // The size comes from the package, so it is limited before memory is reserved for it.
            if (tam > (1 << 20)) return fallo("una cabecera del paquete es demasiado grande");
            std::string datos(tam + relleno, '\0');
            BRV_PROBAR_VACIO(gz.leer(datos.data(), datos.size()));
            datos.resize(tam);
            // A 'g' header is read just to move past it: nothing from it is kept.
            if (tipo == 'L') {
                nombre_largo = datos.c_str();
            } else if (tipo == 'x') {
                // Registros "largo clave=valor\n": solo importa path.
                std::size_t i = 0;
                while (i < datos.size()) {
                    std::size_t esp = datos.find(' ', i);
                    if (esp == std::string::npos) break;
                    std::size_t largo = std::strtoull(datos.c_str() + i, nullptr, 10);
                    if (largo == 0 || i + largo > datos.size()) return fallo("una cabecera pax del paquete está dañada");
                    // In "16 path=dir/abc\n" the 16 counts the whole record, including its own
                    // digits and the line break. With the blank at 2, the 12 characters from
                    // position 3 are taken: "path=dir/abc".
                    std::string reg = datos.substr(esp + 1, i + largo - esp - 2);
                    if (reg.starts_with("path=")) nombre_largo = reg.substr(5);
                    i += largo;
                }
            }
            // nombre_largo is not cleared here, so it reaches the entry that follows.
            continue;
        }

        // A long name replaces the one in the header. Otherwise the prefix is joined if the header
        // carries the ustar mark: prefix "usr" and name "bin/x" give "usr/bin/x".
        std::string nombre = !nombre_largo.empty() ? nombre_largo : [&] {
            std::string prefijo = std::memcmp(h + 257, "ustar", 5) == 0 ? campo(h + 345, 155) : std::string();
            std::string n = campo(h, 100);
            return prefijo.empty() ? n : prefijo + "/" + n;
        }();
        // A long name serves a single entry; if it were kept, the next one would take the same
        // path.
        nombre_largo.clear();
        auto rel = ruta_segura(nombre);
        if (!rel) return fallo("el paquete tiene una ruta no permitida: {}", nombre);
        if (rel->empty()) {
            if (tipo != '5') return fallo("el paquete tiene una ruta no permitida: {}", nombre);
            continue;
        }
        const fs::path ruta = destino / *rel;
        if (++entradas > 100000) return fallo("el paquete tiene demasiadas entradas");
        // La carpeta madre debe haberla creado el propio paquete (o ser la raíz).
        if (!carpetas.count(ruta.parent_path())) {
            std::error_code ec;
            fs::create_directories(ruta.parent_path(), ec);
            if (ec) return fallo("no se puede crear {}: {}", ruta.parent_path().string(), ec.message());
            // Records the parents up to the destination, so that folders without an entry of their
            // own are synced too.
            for (fs::path p = ruta.parent_path(); p != destino && !p.empty(); p = p.parent_path()) carpetas.insert(p);
        }

        if (tipo == '5') {
            if (tam) return fallo("el paquete está dañado");
            // The folder may already exist because a file inside it came first in the package.
            if (::mkdir(ruta.c_str(), 0755) != 0 && errno != EEXIST)
                return fallo("no se puede crear {}: {}", ruta.string(), sys_error());
            carpetas.insert(ruta);
        } else if (tipo == '2') {
            fs::path objetivo = campo(h + 157, 100);
            if (tam || !enlace_seguro(objetivo)) return fallo("el paquete tiene un enlace no permitido: {}", nombre);
            if (::symlink(objetivo.c_str(), ruta.c_str()) != 0)
                return fallo("no se puede crear {}: {}", ruta.string(), sys_error());
        } else if (tipo == '0' || tipo == '\0' || tipo == '7') {
            // Permissions are reduced to two cases by whether any execute bit is set, so special
            // bits are not carried over. O_EXCL turns a repeated name into an error instead of an
            // overwrite.
            Fd f(::open(ruta.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, (modo & 0111) ? 0755 : 0644));
            if (f.get() < 0) return fallo("no se puede crear {}: {}", ruta.string(), sys_error());
            for (std::uint64_t quedan = tam; quedan;) {
                std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(quedan, buf.size()));
                BRV_PROBAR_VACIO(gz.leer(buf.data(), n));
                BRV_PROBAR_VACIO(escribir_todo(f.get(), buf.data(), n));
                quedan -= n;
            }
            if (::fsync(f.get()) != 0) return fallo("no se puede sincronizar {}: {}", ruta.string(), sys_error());
            char resto[512];
            // Skips the padding so that the next read starts on a header. relleno is at most 511,
            // so it fits, and 0 reads nothing.
            BRV_PROBAR_VACIO(gz.leer(resto, relleno));
        } else {
            // Hard links, devices and other types stop the extraction instead of being skipped, so
            // a package is not installed with pieces missing.
            return fallo("el paquete tiene una entrada de un tipo no permitido: {}", nombre);
        }
    }
    // Folders are synced last, when their entries already exist.
    for (const auto& c : carpetas) BRV_PROBAR_VACIO(sincronizar(c));
    return {};
}

bool en_arbol_de_usuario(const fs::path& programa, const fs::path& raiz) {
    std::error_code ec;
    // Links are resolved on both sides, so a program started through "actual" is compared by its
    // real place. "versiones/1.0-abc/x" gives a relative path starting with "1.0-abc" and passes;
    // outside the folder it starts with "..", and the folder itself gives ".".
    auto p = fs::weakly_canonical(programa, ec);
    if (ec) return false;
    auto v = fs::weakly_canonical(raiz / "versiones", ec);
    if (ec) return false;
    auto rel = p.lexically_relative(v);
    return !rel.empty() && *rel.begin() != ".." && *rel.begin() != ".";
}

Resultado<fs::path> instalar_en_arbol(int fd, const fs::path& raiz, std::string_view version) {
    const fs::path versiones = raiz / "versiones";
    std::error_code ec;
    fs::create_directories(versiones, ec);
    if (ec) return fallo("no se puede crear {}: {}", versiones.string(), ec.message());
    // The partial folder sits beside the final one, so the later rename stays within one folder.
    // Its leading dot keeps it out of the cleanup at the end.
    std::string plantilla = (versiones / ".parcial-XXXXXX").string();
    if (!::mkdtemp(plantilla.data())) return fallo("no se puede crear una carpeta en {}: {}", versiones.string(), sys_error());
    const fs::path parcial = plantilla;
    auto limpiar = [&] { fs::remove_all(parcial, ec); };
    if (auto r = extraer_paquete(fd, parcial); !r) {
        limpiar();
        return std::unexpected(std::move(r).error());
    }
    struct stat st{};
    // lstat does not follow links, so the program must be a regular file, executable by its owner.
    if (::lstat((parcial / kProgramaDelArbol).c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !(st.st_mode & 0100)) {
        limpiar();
        return fallo("el paquete no contiene el programa {}", std::string(kProgramaDelArbol));
    }
    // El nombre lleva la versión (sin "/") y el sufijo único de la carpeta parcial.
    std::string nombre;
    for (char c : version) nombre += (c == '/' || c == '\0') ? '_' : c;
    // Version "1.2/3" with suffix "aB3dE9" becomes "1.2_3-aB3dE9". The suffix lets the same
    // version be installed again beside the copy in use.
    nombre += "-" + plantilla.substr(plantilla.size() - 6);
    const fs::path final_ = versiones / nombre;
    if (::rename(parcial.c_str(), final_.c_str()) != 0) {
        limpiar();
        return fallo("no se puede mover el paquete a {}: {}", final_.string(), sys_error());
    }
    // The new folder name must be on disk before the link points to it; otherwise a power cut
    // could leave the link leading nowhere.
    BRV_PROBAR_VACIO(sincronizar(versiones));

    // Cambio de golpe: un enlace nuevo que sustituye al viejo con rename.
    const fs::path actual = raiz / "actual";
    std::string anterior;
    {
        char b[4096];
        ssize_t n = ::readlink(actual.c_str(), b, sizeof b);
        // readlink adds no terminator, so the length is taken from n. On a first installation
        // there is no link and anterior stays empty.
        if (n > 0) anterior = fs::path(std::string(b, static_cast<std::size_t>(n))).filename().string();
    }
    const fs::path nuevo = raiz / (".actual-" + plantilla.substr(plantilla.size() - 6));
    // symlink can't replace an existing name but rename can, in a single step, so "actual" is not
    // missing at any moment. The relative target keeps the link valid if the root folder is moved.
    if (::symlink(("versiones/" + nombre).c_str(), nuevo.c_str()) != 0 || ::rename(nuevo.c_str(), actual.c_str()) != 0) {
        // The error text is taken before unlink can change errno.
        auto e = sys_error();
        ::unlink(nuevo.c_str());
        return fallo("no se puede activar la versión nueva: {}", e);
    }
    BRV_PROBAR_VACIO(sincronizar(raiz));
    // Quedan la versión nueva y la anterior; las demás sobran.
    for (const auto& e : fs::directory_iterator(versiones, ec)) {
        auto n = e.path().filename().string();
        // Dot names are left alone because they may be the partial folder of another installation.
        // Deletion errors are ignored: the new version is already active.
        if (n != nombre && n != anterior && !n.starts_with(".")) fs::remove_all(e.path(), ec);
    }
    // The path goes through the link, so a restart done later starts the version that is active
    // then.
    return actual / kProgramaDelArbol;
}

}  // namespace brevian::actualizar
