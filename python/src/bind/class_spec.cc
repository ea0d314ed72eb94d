/*
 * Turns a class description into a heap type object and holds the runtime checks that bound
 * instances use. The constructors copy method and getter entries into vectors kept in the spec,
 * whose data pointers build_type hands to the type. build_type first runs the prepare hook of the
 * constructor, of each method and of each shared entry. It then merges the class's slots with
 * those of a shared block, adds the fixed slots and flags, creates the type and installs
 * descriptors for the shared methods. The remaining functions raise or report thread and borrowing
 * errors.
 */
#include "bind/class_spec.h"

namespace morvenal::bind {

MethodBlock::MethodBlock(std::initializer_list<MethodEntry> methods, std::initializer_list<SlotEntry> slots)
    : slots_(slots) {
  // A block's table gets no null terminator: build_type walks it entry by entry and never passes
  // it as tp_methods.
  for (const MethodEntry& m : methods) {
    methods_.push_back(m.def);
    prepares_.push_back(m.prepare);
  }
}

ClassSpec::ClassSpec(const char* name, const char* doc, CtorEntry ctor, const std::vector<MethodEntry>& methods,
                     std::initializer_list<SlotEntry> slots, bool thread_bound, Py_ssize_t basicsize,
                     destructor dealloc, const MethodBlock* shared, const Getters& getters, GcHooks gc)
    : name_(name),
      full_name_(std::string("builtins.") + name),
      doc_(doc),
      ctor_(ctor),
      slots_(slots),
      shared_(shared),
      gc_(gc),
      thread_bound_(thread_bound),
      basicsize_(basicsize),
      dealloc_(dealloc) {
  // The constructor binding receives the class docstring, whose first line is its signature.
  if (ctor_.set_doc != nullptr) ctor_.set_doc(doc);
  for (const MethodEntry& m : methods) {
    methods_.push_back(m.def);
    prepares_.push_back(m.prepare);
  }
  methods_.push_back(PyMethodDef{nullptr, nullptr, 0, nullptr});
  // Without getters getsets_ stays empty, and build_type then adds no Py_tp_getset slot.
  if (!getters.list.empty()) {
    for (const GetterEntry& g : getters.list) getsets_.push_back(g.def);
    getsets_.push_back(PyGetSetDef{nullptr, nullptr, nullptr, nullptr, nullptr});
  }
}

PyTypeObject* build_type(const ClassSpec* spec, const char* cpp_name) {
  if (spec == nullptr) raise(PyExc_SystemError, std::string("no Python class is described for ") + cpp_name);
  if (spec->ctor_.prepare != nullptr) spec->ctor_.prepare(spec->name_);
  for (auto prepare : spec->prepares_) prepare(spec->name_);
  if (spec->shared_ != nullptr) {
    // Shared entries are prepared with a null owner, so their argument errors name the method
    // alone.
    for (auto prepare : spec->shared_->prepares_) prepare(nullptr);
  }

  std::vector<PyType_Slot> slots = spec->slots_;
  if (spec->shared_ != nullptr) {
    for (const PyType_Slot& s : spec->shared_->slots_) {
      bool own = false;
      // A slot the class sets itself wins: if the class has Py_tp_repr and the block has
      // Py_tp_repr and Py_tp_str, only Py_tp_str is appended.
      for (const PyType_Slot& o : spec->slots_) own = own || o.slot == s.slot;
      if (!own) slots.push_back(s);
    }
  }
  slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(spec->dealloc_)});
  if (spec->doc_ != nullptr) slots.push_back({Py_tp_doc, const_cast<char*>(spec->doc_)});
  slots.push_back({Py_tp_methods, const_cast<PyMethodDef*>(spec->methods_.data())});
  if (!spec->getsets_.empty()) {
    slots.push_back({Py_tp_getset, const_cast<PyGetSetDef*>(spec->getsets_.data())});
  }
  if (spec->gc_.traverse != nullptr) {
    slots.push_back({Py_tp_traverse, reinterpret_cast<void*>(spec->gc_.traverse)});
    slots.push_back({Py_tp_clear, reinterpret_cast<void*>(spec->gc_.clear)});
  }
  if (spec->ctor_.tp_new != nullptr) slots.push_back({Py_tp_new, reinterpret_cast<void*>(spec->ctor_.tp_new)});
  slots.push_back({0, nullptr});

  // No Py_TPFLAGS_BASETYPE (final), no dict or weaklist offsets (no attribute dictionary, no
  // weak references), immutable class attributes.
  unsigned int flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE;
  if (spec->ctor_.tp_new == nullptr) flags |= Py_TPFLAGS_DISALLOW_INSTANTIATION;
  if (spec->gc_.traverse != nullptr) flags |= Py_TPFLAGS_HAVE_GC;
  // The type points into the spec's method and getset tables, so those tables must outlive it; the
  // spec lives at namespace scope for the process.
  PyType_Spec type_spec{spec->full_name_.c_str(), static_cast<int>(spec->basicsize_), 0, flags, slots.data()};
  PyObject* type = PyType_FromSpec(&type_spec);
  if (type == nullptr) throw_error_set();
  // Calls of the class take the vectorcall path straight into the constructor.
  if (spec->ctor_.vectorcall != nullptr) reinterpret_cast<PyTypeObject*>(type)->tp_vectorcall = spec->ctor_.vectorcall;
  if (spec->shared_ != nullptr) {
    // Descriptors of this class over the entries of the shared block; a name that the class's own
    // block defines keeps its own method.
    Ref keep = Ref::steal(type);
    // keep owns the new type until the loop ends, so a throw from check or throw_error_set drops
    // it; keep.release() then hands the reference to the caller.
    PyTypeObject* t = reinterpret_cast<PyTypeObject*>(type);
    for (const PyMethodDef& def : spec->shared_->methods_) {
      Ref descr = check(PyDescr_NewMethod(t, const_cast<PyMethodDef*>(&def)));
      // Writing tp_dict directly gets round the immutable flag, which only blocks attribute
      // setting from Python; PyType_Modified then invalidates cached lookups on the type.
      if (PyDict_SetDefault(t->tp_dict, PyDescr_NAME(descr.get()), descr.get()) == nullptr) throw_error_set();
    }
    PyType_Modified(t);
    keep.release();
  }
  return reinterpret_cast<PyTypeObject*>(type);
}

void check_thread(PyObject* object) {
  auto* h = reinterpret_cast<InstanceHeader*>(object);
  // An owner of 0 marks an unbound object, usable from any thread.
  if (h->owner_thread == 0 || h->owner_thread == PyThread_get_thread_ident()) return;
  raise(PyExc_RuntimeError, std::string(_PyType_Name(Py_TYPE(object))) +
                                " is bound to the thread that created it, but was sent to another thread");
}

void raise_already_borrowed() { raise(PyExc_RuntimeError, "Already borrowed"); }

void raise_already_mutably_borrowed() { raise(PyExc_RuntimeError, "Already mutably borrowed"); }

void report_foreign_drop(PyObject* object) {
  PyObject *type, *value, *traceback;
  // Any pending error is saved and restored around the report, so the dealloc that calls this
  // leaves it as it found it.
  PyErr_Fetch(&type, &value, &traceback);
  std::string text = std::string(_PyType_Name(Py_TYPE(object))) +
                     " is being dropped on another thread than the one that created it; its contents are left in "
                     "place";
  PyErr_SetString(PyExc_RuntimeError, text.c_str());
  // A dealloc cannot raise, so the RuntimeError is printed and cleared here instead.
  PyErr_WriteUnraisable(nullptr);
  PyErr_Restore(type, value, traceback);
}

}  // namespace morvenal::bind
