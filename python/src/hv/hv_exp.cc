// The `Exp` class: one signed 64-bit exponent, for Python code that wants to name a permutation
// power (the library's `power` methods take a plain int).
#include <string>

#include "bind/callable.h"
#include "hv/hv_module.h"

namespace morvenal::py {
namespace {

struct Exp {
  int64_t exp;
};

Exp exp_new(int64_t exp) { return Exp{exp}; }
int64_t exp_exponent(const Exp& self) { return self.exp; }
std::string exp_repr(const Exp& self) { return "Exp(" + std::to_string(self.exp) + ")"; }

bind::Class<Exp> kExpClass{
    "Exp",
    "Exp(exp)\n--\n\nA signed 64-bit exponent.",
    bind::constructor<&exp_new>(),
    {
        bind::method<&exp_exponent>("exponent($self)\n--\n\nThe exponent as an int."),
    },
    {bind::repr_slot<&exp_repr>()},
};
const bind::CatalogEntry kExpEntry{hv_catalog(), "Exp", &bind::type_object<Exp>};

}  // namespace
}  // namespace morvenal::py
