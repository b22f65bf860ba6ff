// The portable routines, for the vector kernels to finish their spans with:
// a direct call into scalar.cpp, compiled for any CPU of the target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/convert.h"
#include "core/count.h"
#include "core/eol.h"

namespace eolconv {

template <EolStyle style>
ConvertResult convert_scalar(ConvertState& state, std::span<const std::uint8_t> in,
                             std::uint8_t* out);

template <EolStyle style>
std::size_t verbatim_scalar(ConvertState& state, std::span<const std::uint8_t> in);

void count_scalar(CountState& state, std::span<const std::uint8_t> in);
// Adds the totals of a non-empty span to `state`; `ends_in_cr` is whether its
// last byte is a CR, which stays pending rather than counted. Here rather
// than inline in a header, so that no copy compiled for a vector kernel's
// instruction set can stand in for it.
void add_totals(CountState& state, const SpanTotals& totals, bool ends_in_cr);

extern template ConvertResult convert_scalar<EolStyle::crlf>(ConvertState&,
                                                             std::span<const std::uint8_t>,
                                                             std::uint8_t*);
extern template ConvertResult convert_scalar<EolStyle::cr>(ConvertState&,
                                                           std::span<const std::uint8_t>,
                                                           std::uint8_t*);
extern template ConvertResult convert_scalar<EolStyle::lf>(ConvertState&,
                                                           std::span<const std::uint8_t>,
                                                           std::uint8_t*);
extern template std::size_t verbatim_scalar<EolStyle::crlf>(ConvertState&,
                                                            std::span<const std::uint8_t>);
extern template std::size_t verbatim_scalar<EolStyle::cr>(ConvertState&,
                                                          std::span<const std::uint8_t>);
extern template std::size_t verbatim_scalar<EolStyle::lf>(ConvertState&,
                                                          std::span<const std::uint8_t>);

}  // namespace eolconv
