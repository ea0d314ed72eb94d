// Test module `_morvenal_bind_probe`: classes and functions that exercise the binding layer.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>
#include <tuple>

#include "bind/callable.h"
#include "bind/module_builder.h"

namespace morvenal::probe {
namespace {

using bind::Ref;

// A cell with shared readers and an exclusive writer; the callbacks run while it is held.
struct Cell {
  // The only state. The methods below read it with shared access or write it with exclusive
  // access.
  int64_t value;
};
// Constructor for Cell(value); the binding layer builds the Python object around the returned
// value.
Cell cell_new(int64_t value) { return Cell{value}; }
int64_t cell_get(const Cell& self) { return self.value; }
void cell_set(Cell& self, int64_t value) { self.value = value; }
// Calls fn while the cell is held shared, so a test can try other accesses from inside the
// callback. An exception from fn is raised through bind::check.
Ref cell_read_with(const Cell&, PyObject* fn) { return bind::check(PyObject_CallNoArgs(fn)); }
// The increment happens before fn runs, so even when fn raises, the cell shows that the exclusive
// write took place.
Ref cell_write_with(Cell& self, PyObject* fn) {
  ++self.value;
  return bind::check(PyObject_CallNoArgs(fn));
}
// Takes a second Cell as an argument, so the binding holds two objects at once, both shared.
int64_t cell_add(const Cell& self, const Cell& other) { return self.value + other.value; }
// Needs exclusive access to both self and other at the same time.
void cell_swap(Cell& self, Cell& other) { std::swap(self.value, other.value); }

// No thread-binding flag is given here, unlike Bound.
bind::Class<Cell> kCellClass{
    "Cell",
    "Cell(value)\n--\n\nA test cell.",
    bind::constructor<&cell_new>(),
    {
        bind::method<&cell_get>("get($self)\n--\n\n"),
        bind::method<&cell_set>("set($self, value)\n--\n\n"),
        bind::method<&cell_read_with>("read_with($self, fn)\n--\n\n"),
        bind::method<&cell_write_with>("write_with($self, fn)\n--\n\n"),
        bind::method<&cell_add>("add($self, other)\n--\n\n"),
        bind::method<&cell_swap>("swap($self, other)\n--\n\n"),
    },
};

// An object bound to the thread that created it.
struct Bound {
  int64_t value;
};
Bound bound_new(int64_t value) { return Bound{value}; }
int64_t bound_get(const Bound& self) { return self.value; }
// Registered as a module function, so a Bound reaches it as an ordinary argument rather than as
// self.
int64_t bound_read(const Bound& b) { return b.value; }

// kThreadBound makes calls check the creating thread; the empty braces add no slots.
bind::Class<Bound> kBoundClass{
    "Bound",
    "Bound(value)\n--\n\nA thread-bound test object.",
    bind::constructor<&bound_new>(),
    {bind::method<&bound_get>("get($self)\n--\n\n")},
    {},
    bind::kThreadBound,
};

// An object holding one Python object, which may be itself: cycles through it are collected.
struct Holder {
  Ref held;
  // Visiting held lets the garbage collector see a cycle, such as a Holder holding itself. clear
  // drops the reference, which breaks the cycle.
  int traverse(visitproc visit, void* arg) const {
    Py_VISIT(held.get());
    return 0;
  }
  void clear() { held = Ref(); }
};
Holder holder_new(PyObject* held) { return Holder{Ref::borrow(held)}; }
void holder_put(Holder& self, PyObject* held) { self.held = Ref::borrow(held); }
// A cleared Holder, after the collector ran clear, reports None instead of an empty reference.
Ref holder_held(const Holder& self) { return self.held ? self.held : Ref::borrow(Py_None); }

bind::Class<Holder> kHolderClass{
    "Holder",
    "Holder(held)\n--\n\nHolds one object.",
    bind::constructor<&holder_new>(),
    {bind::method<&holder_put>("put($self, held)\n--\n\n")},
    bind::Getters{{bind::getter<&holder_held>("held", "The held object.")}},
    {},
    false,
};

struct Hidden {
  int x;
};
Hidden make_hidden() { return Hidden{1}; }
// With no constructor, Python code cannot call Hidden(); instances come only from hidden().
bind::Class<Hidden> kHiddenClass{"Hidden", "A class without constructor.", bind::kNoConstructor, {}};

// Parameters of every kind, echoed back.
std::tuple<Ref, Ref, Ref, Ref, Ref> kinds(PyObject* a, PyObject* b, bind::VarArgs rest, PyObject* c, PyObject* d) {
  // PyTuple_SET_ITEM steals a reference, so each extra positional argument gets its own through
  // Py_NewRef. For example, kinds(1, 2, 3, 4, c=5, d=6) returns (1, 2, (3, 4), 5, 6).
  Ref tuple = bind::check(PyTuple_New(static_cast<Py_ssize_t>(rest.size())));
  for (size_t i = 0; i < rest.size(); ++i) PyTuple_SET_ITEM(tuple.get(), i, Py_NewRef(rest[i]));
  return {Ref::borrow(a), Ref::borrow(b), tuple, Ref::borrow(c), Ref::borrow(d)};
}
std::tuple<Ref, Ref> keyword_only(PyObject* x, std::optional<int32_t> y) {
  // A missing y becomes an empty optional and is echoed as None; keyword_only(0, y=3) returns (0,
  // 3).
  return {Ref::borrow(x), y ? Ref::steal(bind::check(PyLong_FromLong(*y)).release()) : Ref::borrow(Py_None)};
}
// Each echo converts its argument to the C++ type and back, so tests see the binding's conversion
// and range handling for each type.
int8_t i8(int8_t v) { return v; }
uint8_t u8(uint8_t v) { return v; }
int32_t i32(int32_t v) { return v; }
uint32_t u32(uint32_t v) { return v; }
int64_t i64(int64_t v) { return v; }
uint64_t u64(uint64_t v) { return v; }
double f64(double v) { return v; }
bool flag(bool v) { return v; }
std::string text(std::string_view v) { return std::string(v); }
// Copies the buffer into bind::Bytes, so the result comes back as Python bytes.
bind::Bytes raw(std::span<const uint8_t> v) { return bind::Bytes{std::string(v.begin(), v.end())}; }
std::optional<int64_t> maybe(std::optional<int64_t> v) { return v; }

// The code is cast to hv::Code without a check, so tests can raise HvError with any status code.
void hv_error(int32_t code, std::string_view message) {
  bind::raise_hv_error(hv::HvError(static_cast<hv::Code>(code), std::string(message)));
}
// Builds the same HvError but raises it through raise_value_error, so the two error paths can be
// compared.
void value_error(int32_t code, std::string_view message) {
  bind::raise_value_error(hv::HvError(static_cast<hv::Code>(code), std::string(message)));
}
Ref hv_error_type() { return Ref::borrow(bind::hv_error_type()); }
// Copies text into a NUL-terminated string before calling hv::stop.
void stop(std::string_view text) { hv::stop(std::string(text).c_str()); }
Ref hidden() { return bind::wrap(make_hidden()); }

const bind::MethodEntry kFunctions[] = {
    bind::function<&kinds>("kinds(a, b=1, *rest, c=None, d=True)\n--\n\n"),
    bind::function<&keyword_only>("keyword_only(x, *, y=None)\n--\n\n"),
    bind::function<&i8>("i8(v)\n--\n\n"),
    bind::function<&u8>("u8(v)\n--\n\n"),
    bind::function<&i32>("i32(v)\n--\n\n"),
    bind::function<&u32>("u32(v)\n--\n\n"),
    bind::function<&i64>("i64(v)\n--\n\n"),
    bind::function<&u64>("u64(v)\n--\n\n"),
    bind::function<&f64>("f64(v)\n--\n\n"),
    bind::function<&flag>("flag(v)\n--\n\n"),
    bind::function<&text>("text(v)\n--\n\n"),
    bind::function<&raw>("raw(v)\n--\n\n"),
    bind::function<&maybe>("maybe(v=None)\n--\n\n"),
    bind::function<&bound_read>("bound_read(b)\n--\n\n"),
    bind::function<&hv_error>("hv_error(code, message)\n--\n\n"),
    bind::function<&value_error>("value_error(code, message)\n--\n\n"),
    bind::function<&hv_error_type>("hv_error_type()\n--\n\n"),
    bind::function<&stop>("stop(text)\n--\n\n"),
    bind::function<&hidden>("hidden()\n--\n\n"),
};

// bind::guard turns a thrown error into the -1 that multi-phase initialisation expects. Classes
// are added first, then the functions.
int probe_exec(PyObject* module) {
  return bind::guard<int>(-1, [&] {
    bind::add_class(module, bind::type_object<Cell>());
    bind::add_class(module, bind::type_object<Bound>());
    bind::add_class(module, bind::type_object<Hidden>());
    bind::add_class(module, bind::type_object<Holder>());
    for (const bind::MethodEntry& f : kFunctions) bind::add_function(module, f);
    return 0;
  });
}

PyModuleDef_Slot probe_slots[] = {{Py_mod_exec, reinterpret_cast<void*>(probe_exec)}, {0, nullptr}};
PyModuleDef probe_module = {PyModuleDef_HEAD_INIT, "_morvenal_bind_probe", "", 0, nullptr, probe_slots, nullptr,
                            nullptr, nullptr};

}  // namespace
}  // namespace morvenal::probe

// Python creates the module from this definition and then runs probe_exec through the exec slot.
extern "C" PyMODINIT_FUNC PyInit__morvenal_bind_probe(void) { return PyModuleDef_Init(&morvenal::probe::probe_module); }
