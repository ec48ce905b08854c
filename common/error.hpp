// common/error.hpp — the one error type of the project: a failure that carries a readable message.
#pragma once
#include <stdexcept>
#include <string>

namespace common {
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
}  // namespace common
