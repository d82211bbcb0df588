// The engine's error types. Every failure of a label job is one of these (or
// pdf::Error from the writer) and carries a message naming what failed.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

namespace labels {

class JobError : public std::runtime_error {
public:
    explicit JobError(const std::string& message) : std::runtime_error(message) {}
};

// The layout file or one of its values.
class LayoutError : public JobError {
public:
    using JobError::JobError;
};

// The input file: reading, decoding, the table.
class InputError : public JobError {
public:
    using JobError::JobError;
};

// Bytes of the input that do not decode in the job's encoding. The message
// says it all; the fields say where and what, for a front end that words it
// its own way.
class DecodeError : public InputError {
public:
    DecodeError(const std::string& message, std::uint64_t line, std::uint64_t column, std::string bytes,
                char32_t surrogate, std::string likely_encoding)
        : InputError(message),
          line(line),
          column(column),
          bytes(std::move(bytes)),
          surrogate(surrogate),
          likely_encoding(std::move(likely_encoding)) {}

    std::uint64_t line;    // from 1
    std::uint64_t column;  // code points from 1
    std::string bytes;     // the bytes that do not decode; empty for an unpaired surrogate
    char32_t surrogate;    // the half of a pair whose other half is missing; 0: none
    // The encoding the bytes suggest, by the name the job takes ("cp1252"); empty: none.
    std::string likely_encoding;
};

// Drawing a record: templates, symbols, values.
class RenderError : public JobError {
public:
    using JobError::JobError;
};

// The job was stopped on request (JobOptions::cancel) before it saved.
class CancelledError : public JobError {
public:
    using JobError::JobError;
};

}  // namespace labels
