// The `UniformSet` and `WeightedSet` classes: member sets of hypervectors of one model, equally
// weighted or with caller weights normalised to sum 1 (Python faces of `hv::UniformSet` and
// `hv::WeightedSet`). They are not hypervectors: they carry no vector and no method family; the
// frame measures take them.
#include <string>
#include <vector>

#include "bind/callable.h"
#include "hv/hb_proto_yaml.h"
#include "hv/hyper_binary_kind.h"
#include "hv/hyper_binary_set.h"
#include "hv/hv_convert.h"
#include "hv/hv_family.h"
#include "hv/hv_module.h"
#include "proto/codec.h"
#include "proto/wire.h"
#include "proto/hyper_binary_proto.h"

namespace morvenal::py {
namespace {

using hv::UniformSet;
using hv::WeightedSet;

// Members are read from the positional arguments in order. An empty call is refused here with
// ValueError before UniformSet::make runs, so make only sees at least one member. For example,
// UniformSet(a, b, a) keeps three members, each weighted 1/3.
UniformSet uniform_new(bind::VarArgs members) {
  std::vector<hv::HyperBinaryKind> list = extract_hb_list(members);
  if (list.empty()) bind::raise_value_error("UniformSet requires at least one member");
  return condition_value(UniformSet::make(std::move(list)));
}

// weights comes from the first argument and members from the rest. The members are checked first,
// so WeightedSet([1.0]) with no members reports the missing members rather than a length mismatch.
WeightedSet weighted_new(std::vector<double> weights, bind::VarArgs members) {
  std::vector<hv::HyperBinaryKind> list = extract_hb_list(members);
  if (list.empty()) bind::raise_value_error("WeightedSet requires at least one member");
  // Each weight pairs with the member at the same index. Normalisation to sum 1 is left to
  // WeightedSet::make: weights [1, 3] for two members become [0.25, 0.75].
  if (weights.size() != list.size()) {
    // For example, three weights with two members gives "weights length (3) != members length
    // (2)".
    bind::raise_value_error("weights length (" + std::to_string(weights.size()) + ") != members length (" +
                            std::to_string(list.size()) + ")");
  }
  return condition_value(WeightedSet::make(std::move(weights), std::move(list)));
}

// A member of another model than the set's is refused ("UniformSet: inconsistent model"), so
// that no set reaching the frame measures mixes models.
UniformSet uniform_append(const UniformSet& self, PyObject* member) {
  // Returns a new set built by the core; self and its members stay as they were.
  return condition_value(self.append_uniform(extract_hb(member)));
}
// Same model rule as append; the new member becomes index 0 of the result.
UniformSet uniform_prepend(const UniformSet& self, PyObject* member) {
  return condition_value(self.prepend_uniform(extract_hb(member)));
}

// Shared by both set classes; the core's model value is returned as its integer.
template <typename S>
int32_t set_model(const S& self) {
  return static_cast<int32_t>(self.model());
}
template <typename S>
bind::Ref set_members(const S& self) {
  // A view into the set's own storage; each member is converted on its own, so the list does not
  // share it.
  std::span<const hv::HyperBinaryKind> members = self.members();
  // PyList_New leaves every slot empty, so each one is filled below before the list is returned.
  bind::Ref list = bind::check(PyList_New(static_cast<Py_ssize_t>(members.size())));
  for (size_t i = 0; i < members.size(); ++i) {
    // PyList_SET_ITEM steals the reference, hence release(). If a conversion throws, the Ref drops
    // the partly filled list.
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), hbk_to_py(members[i]).release());
  }
  return list;
}
template <typename S>
std::string set_text(const S& self) {
  // str() of either set: the text tree form, with the set's fmt() as its writer.
  return tree_form(hv::TreeForm::kText, self.members(), [&] { return self.fmt(); });
}
// The YAML document of the set's message; the message's debug text if that were not UTF-8.
template <typename S>
bind::Ref set_repr(const S& self) {
  // The message lives and dies inside the writer, which may run on a stack of its own.
  const std::string text = tree_form(hv::TreeForm::kYaml, self.members(), [&] {
    // Built inside the writer so it is created and destroyed on whatever stack the writer runs on.
    const proto::HyperBinarySetProto message = self.to_proto();
    std::string yaml = hv::format_set_to_yaml(message);
    // The text becomes a Python str below, so YAML with bytes that are not UTF-8 is not used; the
    // message's debug text is used in its place.
    if (proto::wire::valid_utf8(reinterpret_cast<const uint8_t*>(yaml.data()), yaml.size())) return yaml;
    return proto::debug_string(message);
  });
  // to_py hands back a new reference, which the Ref takes over.
  return bind::Ref::steal(bind::to_py(text));
}

// Returns the weights as stored, already normalised by make.
std::vector<double> weighted_weights(const WeightedSet& self) { return self.weights(); }

// No hv_family here, so a UniformSet carries no hypervector methods. len() and count() share
// count_of, so they always agree.
bind::Class<UniformSet> kUniformSetClass{
    "UniformSet",
    "UniformSet(*members)\n--\n\n"
    "A set of hypervectors where each member has equal weight (1/count).\n\n"
    "The members are hypervectors of one model, kept in order, duplicates included.",
    bind::constructor<&uniform_new>(),
    {
        bind::method<&count_of<UniformSet>>(
            "count($self)\n--\n\n"
            "Return the number of members in this set."),
        bind::method<&set_model<UniformSet>>(
            "model($self)\n--\n\n"
            "Return the model (sparsity configuration) for this set."),
        bind::method<&set_members<UniformSet>>(
            "members($self)\n--\n\n"
            "Return the list of member hypervectors.\n\n"
            "New objects of the members' own classes, in order."),
        bind::method<&uniform_append>(
            "append($self, member)\n--\n\n"
            "Construct a new UniformSet with `member` appended.\n\n"
            "self is unchanged. A member of another model raises ValueError."),
        bind::method<&uniform_prepend>(
            "prepend($self, member)\n--\n\n"
            "Construct a new UniformSet with `member` prepended.\n\n"
            "self is unchanged. A member of another model raises ValueError."),
    },
    {
        bind::repr_slot<&set_repr<UniformSet>>(),
        bind::str_slot<&set_text<UniformSet>>(),
        bind::len_slot<&count_of<UniformSet>>(),
    },
};
// Recorded at load time under "UniformSet"; the name must match the entry in the hv module's class
// order.
const bind::CatalogEntry kUniformSetEntry{hv_catalog(), "UniformSet", &bind::type_object<UniformSet>};

// Unlike UniformSet it offers no append or prepend; the only way to get a new WeightedSet is the
// constructor.
bind::Class<WeightedSet> kWeightedSetClass{
    "WeightedSet",
    "WeightedSet(weights, *members)\n--\n\n"
    "A set of hypervectors where each member has an individually-assigned weight.\n\n"
    "Weights are normalized to sum to 1. weights is a sequence of numbers, one per member; the\n"
    "members are hypervectors of one model.",
    bind::constructor<&weighted_new>(),
    {
        bind::method<&count_of<WeightedSet>>(
            "count($self)\n--\n\n"
            "Return the number of members in this set."),
        bind::method<&set_model<WeightedSet>>(
            "model($self)\n--\n\n"
            "Return the model (sparsity configuration) for this set."),
        bind::method<&set_members<WeightedSet>>(
            "members($self)\n--\n\n"
            "Return the list of member hypervectors.\n\n"
            "New objects of the members' own classes, in order."),
        bind::method<&weighted_weights>(
            "weights($self)\n--\n\n"
            "Return the normalized weight vector."),
    },
    {
        bind::repr_slot<&set_repr<WeightedSet>>(),
        bind::str_slot<&set_text<WeightedSet>>(),
        bind::len_slot<&count_of<WeightedSet>>(),
    },
};
// Recorded at load time under the same name as listed in the module's class order.
const bind::CatalogEntry kWeightedSetEntry{hv_catalog(), "WeightedSet", &bind::type_object<WeightedSet>};

}  // namespace
}  // namespace morvenal::py
