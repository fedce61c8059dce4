// Conversiones entre gris, RGB y RGBA, y los planos RGB y alfa por separado.
#include <cstring>
#include <string>

#include "motor/comun/imagen.hpp"

namespace brevian::motor {

// Converts pixel buffers between one, three and four channels, and splits an image into separate
// RGB and alpha strings. The split first goes through a_rgba so that its loop has a single layout
// to read. The converters return a copy when the format already matches. They expect 1, 3 or 4
// channels and a buffer that holds width × height × channels bytes, and do not check either.
PlanosRgbAlfa separar_rgb_alfa(Imagen img) {
    // A four-channel image is moved rather than copied, which is why the parameter is taken by
    // value.
    Imagen rgba = img.canales == 4 ? std::move(img) : a_rgba(img);
    std::size_t n = std::size_t{rgba.ancho} * rgba.alto;
    PlanosRgbAlfa r{std::string(n * 3, '\0'), std::string(n, '\0'), false};
    const uint8_t* p = rgba.pixeles.data();
    for (std::size_t i = 0; i < n; ++i, p += 4) {
        r.rgb[3 * i] = static_cast<char>(p[0]);
        r.rgb[3 * i + 1] = static_cast<char>(p[1]);
        r.rgb[3 * i + 2] = static_cast<char>(p[2]);
        r.alfa[i] = static_cast<char>(p[3]);
        // One alpha below 255 is enough to set the flag, and it stays set.
        r.transparente |= p[3] != 255;
    }
    return r;
}

Imagen a_rgba(const Imagen& img) {
    if (img.canales == 4) return img;
    Imagen r;
    r.ancho = img.ancho, r.alto = img.alto, r.canales = 4;
    std::size_t n = std::size_t{img.ancho} * img.alto;
    r.pixeles.resize(n * 4);
    for (std::size_t i = 0; i < n; ++i) {
        uint8_t* p = &r.pixeles[i * 4];
        if (img.canales == 1) {
            p[0] = p[1] = p[2] = img.pixeles[i];
        } else {
            p[0] = img.pixeles[i * 3], p[1] = img.pixeles[i * 3 + 1], p[2] = img.pixeles[i * 3 + 2];
        }
        p[3] = 255;
    }
    return r;
}

Imagen a_rgb(const Imagen& img) {
    if (img.canales == 3) return img;
    Imagen r;
    r.ancho = img.ancho, r.alto = img.alto, r.canales = 3;
    std::size_t n = std::size_t{img.ancho} * img.alto;
    r.pixeles.resize(n * 3);
    for (std::size_t i = 0; i < n; ++i) {
        uint8_t* p = &r.pixeles[i * 3];
        if (img.canales == 1) {
            p[0] = p[1] = p[2] = img.pixeles[i];
        } else {
            // Four-byte pixels lose their alpha without being blended against a background.
            std::memcpy(p, &img.pixeles[i * 4], 3);
        }
    }
    return r;
}

Imagen a_gris(const Imagen& img) {
    if (img.canales == 1) return img;
    Imagen r;
    r.ancho = img.ancho, r.alto = img.alto, r.canales = 1;
    std::size_t n = std::size_t{img.ancho} * img.alto;
    r.pixeles.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const uint8_t* p = &img.pixeles[i * img.canales];
        // The weights add up to 1000 and the 500 rounds to nearest: white stays 255 and pure red
        // gives (76245 + 500) / 1000 = 76. Alpha, if present, is ignored.
        r.pixeles[i] = static_cast<uint8_t>((299 * p[0] + 587 * p[1] + 114 * p[2] + 500) / 1000);
    }
    return r;
}

}  // namespace brevian::motor
