// The module functions whose selectors and producers are not part of this build yet: each is
// registered under its signature and raises NotImplementedError when called.
#include "bind/callable.h"
#include "memory/handles.h"
#include "memory/memory_module.h"

namespace morvenal::py {
namespace {

using P = PyObject*;
using V = bind::VarArgs;

// One binding per function (the number keeps the instantiations, and so their signatures, apart).
template <int N, typename... A>
bind::Ref pending(A...) {
  // Index N must name the function that pending<N, ...> is registered as below. The table follows
  // the registration order of memory_module.cc with export left out: 25 selector names (0 to 24),
  // then 19 producer and train names (25 to 43), 44 in all. Example: the binding pending<17, P> is
  // nns, and kNames[17] is "nns". N must stay below 44, so a new entry needs both a name appended
  // here and the next free N.
  static constexpr const char* kNames[] = {
      "by_item_key",         "by_item_domain",      "with_sparkle",         "with_code",
      "range_sel",           "only_domain",         "set_members",          "sequence_member",
      "with_code_modifier",  "with_id_modifier",    "tentacle",             "set_attractor",
      "sequence_attractor",  "octopus_attractor",   "sequence_shift_attractor", "analogical_reasoner",
      "learner_sampler",     "nns",                 "similar",              "joiner",
      "with_chunks",         "first_picked",        "load_learner_pool",    "train_is_empty",
      "lazy_selector_iter",  "new_terminal",        "new_learner",          "from_set_members",
      "from_sequence_members", "from_key_values",   "new_dart",             "train_appender",
      "train_prepender",     "train_insert_after",  "train_insert_before",  "train_children",
      "train_next",          "train_prev",          "train_forward",        "train_backward",
      "train_carriage",      "cluster_updater",     "semantic_updater",     "composite_producers",
  };
  // raise_not_available never returns, so the declared bind::Ref result is never produced and the
  // arguments are never looked at. Every call ends in NotImplementedError naming kNames[N]; for N
  // = 36 the text is "train_next is not available in this build".
  raise_not_available(kNames[N]);
}

// Records the 44 functions in the memory catalog at load time. Each template argument list has one
// P per parameter of the signature in its docstring, defaults included, and V for a starred
// parameter. For example, from_sequence_members lists 8 parameters and takes 8 P, and
// composite_producers(primary, *others) takes P then V. Together with export these make up the 45
// function names that register_memory checks for.
const bind::CatalogEntry kPendingFunctions{
    memory_catalog(),
    {
        bind::function<&pending<0, P, P>>(
            "by_item_key(domain, pod)\n--\n\nA Selector picking the chunk stored at (domain, pod)."),
        bind::function<&pending<1, P>>(
            "by_item_domain(domain)\n--\n\nA Selector picking every chunk stored in the domain, in key order."),
        bind::function<&pending<2, P, P>>(
            "with_sparkle(domain, pod)\n--\n\n"
            "A Selector picking one chunk whose code is the Sparkle of (domain, pod), made at the\n"
            "view's model; nothing is read."),
        bind::function<&pending<3, P>>(
            "with_code(hv)\n--\n\nA Selector picking one chunk whose code is the given hypervector; nothing is read."),
        bind::function<&pending<4, P, P, P>>(
            "range_sel(inner, start, limit)\n--\n\n"
            "A Selector passing on the picks of `inner` from index `start`, at most `limit` of them.\n"
            "Consumes `inner`."),
        bind::function<&pending<5, P, P>>(
            "only_domain(domain, inner)\n--\n\nA Selector passing on the picks of `inner` in the domain. Consumes `inner`."),
        bind::function<&pending<6, P>>(
            "set_members(set_selector)\n--\n\nA Selector picking the members of the Set chunks picked. Consumes its argument."),
        bind::function<&pending<7, P, P>>(
            "sequence_member(seq_selector, pos)\n--\n\n"
            "A Selector picking the member at `pos` of the Sequence chunks picked. Consumes its selector."),
        bind::function<&pending<8, P, P>>(
            "with_code_modifier(inner, modifier)\n--\n\n"
            "A Selector binding the code of every pick of `inner` with `modifier`. Consumes `inner`."),
        bind::function<&pending<9, P, P>>(
            "with_id_modifier(inner, modifier)\n--\n\n"
            "A Selector binding the identity of every pick of `inner` with `modifier`. Consumes `inner`."),
        bind::function<&pending<10, P, P>>(
            "tentacle(octopus_selector, key)\n--\n\n"
            "A Selector picking the value under `key` of the Octopus chunks picked. Consumes its selector."),
        bind::function<&pending<11, P, P>>(
            "set_attractor(member, candidate_domain)\n--\n\n"
            "An attractor for the Sets of `candidate_domain` that hold the picked member. Consumes `member`."),
        bind::function<&pending<12, P, P, P>>(
            "sequence_attractor(member, pos, candidate_domain)\n--\n\n"
            "An attractor for the Sequences of `candidate_domain` that hold the picked member at `pos`.\n"
            "Consumes `member`."),
        bind::function<&pending<13, P, P>>(
            "octopus_attractor(key, value)\n--\n\n"
            "An attractor for the Octopuses that hold the picked value under `key`. Consumes `value`."),
        bind::function<&pending<14, P, P>>(
            "sequence_shift_attractor(shift, sequence)\n--\n\n"
            "An attractor for the picked Sequences shifted by `shift`. Consumes `sequence`."),
        bind::function<&pending<15, P, P, P>>(
            "analogical_reasoner(dst, src, feature)\n--\n\n"
            "An attractor rewriting the picks of `dst` by the analogy src : feature. Consumes `dst`."),
        bind::function<&pending<16, P>>(
            "learner_sampler(learner)\n--\n\nA Selector sampling the members of the picked Learner chunks. Consumes `learner`."),
        bind::function<&pending<17, P>>(
            "nns(attractor)\n--\n\n"
            "A near-neighbour search of the id band around the codes that `attractor` picks.\n"
            "Consumes `attractor`."),
        bind::function<&pending<18, P>>(
            "similar(attractor)\n--\n\n"
            "A search of the semantic band for chunks similar to the codes that `attractor` picks.\n"
            "Consumes `attractor`."),
        bind::function<&pending<19, V>>(
            "joiner(*selectors)\n--\n\nA Selector passing on the picks of each selector in turn. Consumes them."),
        bind::function<&pending<20, V>>(
            "with_chunks(*chunks)\n--\n\nA Selector picking the given Chunk objects in order; nothing is read."),
        bind::function<&pending<21, P, P>>(
            "first_picked(view, selector)\n--\n\n"
            "The first Chunk the selector picks in the view; HvError NotFound when it picks nothing.\n"
            "The selector is only borrowed."),
        bind::function<&pending<22, P, P>>(
            "load_learner_pool(view, member_domain)\n--\n\nThe LearnerPool saved in the view under `member_domain`."),
        bind::function<&pending<23, P, P>>(
            "train_is_empty(view, domain)\n--\n\nWhether the train of the domain has no carriage."),
        bind::function<&pending<24, P, P>>(
            "lazy_selector_iter(view, selector)\n--\n\n"
            "An iterator over the picks of the selector in the view, yielding (Chunk, SelectorExtra\n"
            "or None) one pick at a time. The selector is consumed; the view cannot be ended while the\n"
            "iterator lives."),
        bind::function<&pending<25, P, P, P, P>>(
            "new_terminal(domain, pod, note=None, extra=None)\n--\n\n"
            "A Producer writing a chunk whose code is a fresh random vector of (domain, pod)."),
        bind::function<&pending<26, P, P, P, P>>(
            "new_learner(domain, pod, note=None, extra=None)\n--\n\nA Producer writing a new Learner chunk at (domain, pod)."),
        bind::function<&pending<27, P, P, P, P, P, P, P>>(
            "from_set_members(domain, pod, members, note=None, extra=None, enable_semantic_indexing=False, "
            "disable_id_indexing=False)\n--\n\n"
            "A Producer writing a Set chunk of the chunks that `members` picks. Consumes `members`."),
        bind::function<&pending<28, P, P, P, P, P, P, P, P>>(
            "from_sequence_members(domain, pod, members, start=0, note=None, extra=None, "
            "enable_semantic_indexing=False, disable_id_indexing=False)\n--\n\n"
            "A Producer writing a Sequence chunk of the chunks that `members` picks. Consumes `members`."),
        bind::function<&pending<29, P, P, P, P, P, P, P, P>>(
            "from_key_values(domain, pod, keys, values, note=None, extra=None, enable_semantic_indexing=False, "
            "disable_id_indexing=False)\n--\n\n"
            "A Producer writing an Octopus chunk of the keys and the chunks that `values` picks.\n"
            "Consumes `values`."),
        bind::function<&pending<30, P, P, P, P, P, P, P, P>>(
            "new_dart(domain, pod, tail, head, note=None, extra=None, enable_semantic_indexing=False, "
            "disable_id_indexing=False)\n--\n\n"
            "A Producer writing a Dart chunk from the picks of `tail` and `head`. Consumes both."),
        bind::function<&pending<31, P, P, P, P, P, P>>(
            "train_appender(domain, payload, note=None, extra=None, children_begin=None, children_end=None)\n--\n\n"
            "A Producer appending a carriage to the train of the domain."),
        bind::function<&pending<32, P, P, P, P, P, P>>(
            "train_prepender(domain, payload, note=None, extra=None, children_begin=None, children_end=None)\n--\n\n"
            "A Producer prepending a carriage to the train of the domain."),
        bind::function<&pending<33, P, P, P, P, P, P>>(
            "train_insert_after(reference, payload, note=None, extra=None, children_begin=None, "
            "children_end=None)\n--\n\n"
            "A Producer inserting a carriage right after the carriage that `reference` picks."),
        bind::function<&pending<34, P, P, P, P, P, P>>(
            "train_insert_before(reference, payload, note=None, extra=None, children_begin=None, "
            "children_end=None)\n--\n\n"
            "A Producer inserting a carriage right before the carriage that `reference` picks."),
        bind::function<&pending<35, P>>(
            "train_children(parent)\n--\n\nA Selector picking the first child carriage of the carriage `parent` picks."),
        bind::function<&pending<36, P>>(
            "train_next(start)\n--\n\nA Selector picking the payload of the carriage after the one `start` picks."),
        bind::function<&pending<37, P>>(
            "train_prev(start)\n--\n\nA Selector picking the payload of the carriage before the one `start` picks."),
        bind::function<&pending<38, P, P>>(
            "train_forward(start, stop=None)\n--\n\n"
            "A Selector walking the train rightwards from the carriage `start` picks, up to `stop`."),
        bind::function<&pending<39, P, P>>(
            "train_backward(start, stop=None)\n--\n\n"
            "A Selector walking the train leftwards from the carriage `start` picks, up to `stop`."),
        bind::function<&pending<40, P, P>>(
            "train_carriage(domain, pod=None)\n--\n\n"
            "A Selector picking the carriage at (domain, pod), or the train's sentinel without a pod."),
        bind::function<&pending<41, P, P, P>>(
            "cluster_updater(learner, observed, multiple=1)\n--\n\n"
            "A Producer training the picked Learner on the cluster of the observed picks."),
        bind::function<&pending<42, P, P, P>>(
            "semantic_updater(learner, observed, multiple=1)\n--\n\n"
            "A Producer training the picked Learner on the codes of the observed picks."),
        bind::function<&pending<43, P, V>>(
            "composite_producers(primary, *others)\n--\n\n"
            "A Producer running `primary` and then each of `others`; returns the primary's chunk.\n"
            "Consumes all of them."),
    },
};

}  // namespace
}  // namespace morvenal::py
