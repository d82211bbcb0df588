// DataMatrix symbols (ECC 200, square sizes only), plain and GS1: the value
// encoded by zint into the module matrix that the QR unit rasterises and
// draws by the same rule as a QR code.
#pragma once

#include <string_view>

#include "render/qr.h"

namespace labels {

// Encodes `value` as the smallest square ECC 200 symbol that holds it. Plain:
// the UTF-8 bytes, under ECI 26 when they go beyond ASCII, as a QR code
// carries them. GS1: element strings in brackets, "(01)09501101530003(10)A1",
// with FNC1 first and between fields where needed; zint verifies the AIs and
// check digits. Throws RenderError with zint's reason.
QrMatrix encode_datamatrix(std::string_view value, bool gs1);

}  // namespace labels
