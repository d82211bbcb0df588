// The one error type of the PDF writer.
#pragma once

#include <stdexcept>
#include <string>

namespace pdf {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace pdf
