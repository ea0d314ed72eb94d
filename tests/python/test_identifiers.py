"""Domain, Pod and Seed128."""

import pytest
import xxhash

from morvenal_py import hv, proto_label


def h(data: bytes) -> int:
    return xxhash.xxh64_intdigest(data)


def label(enum, value):
    return proto_label.enum_label(f"morvenal.api.v1.{enum}.E", value)[1].encode()


NAMES = ["concept", "", "a", "7", "héllo wörld", "🦀 crab", "with\"quote", "tab\there", "x" * 1000]


@pytest.mark.parametrize("name", NAMES)
def test_domain_and_pod_hash_exact_bytes(name):
    expected = 0 if name == "" else h(name.encode())
    for d in (hv.Domain(name), hv.Domain.from_name(name), hv.Domain.from_prefix_and_name(0, name)):
        assert d.id() == expected and d.name() == name and d.domain_prefix() == 0
    for p in (hv.Pod(name), hv.Pod.from_word(name)):
        assert p.seed() == expected and p.word() == name and p.prewired() == 0


@pytest.mark.parametrize("prefix", [1, 2, 3, 4, 5])
@pytest.mark.parametrize("name", ["concept", ""])
def test_prefixed_domain_hashes_label_then_name(prefix, name):
    d = hv.Domain.from_prefix_and_name(prefix, name)
    assert d.id() == h(label("DomainPrefix", prefix) + name.encode())
    assert d.domain_prefix() == prefix and d.name() == name
    lab = label("DomainPrefix", prefix).decode()
    assert str(d) == "🔗" + lab + ("." + name if name else "")


@pytest.mark.parametrize("value", [1, 2, 3, 6, 13, 14, 16, 17])
def test_prewired_pod_hashes_label(value):
    p = hv.Pod.from_prewired(value)
    assert p.seed() == h(label("Prewired", value))
    assert p.word() == "" and p.prewired() == value
    assert str(p) == "🍀" + label("Prewired", value).decode()
    assert repr(p) == f"Pod(seed=0x{p.seed():016x})"


@pytest.mark.parametrize(
    "call,text",
    [
        (lambda: hv.Domain.from_prefix_and_name(6, "x"), "invalid domain prefix: 6"),
        (lambda: hv.Domain.from_prefix_and_name(-1, "x"), "invalid domain prefix: -1"),
        (lambda: hv.Pod.from_prewired(15), "invalid prewired: 15"),
        (lambda: hv.Pod.from_prewired(18), "invalid prewired: 18"),
        (lambda: hv.Pod.from_prewired(-1), "invalid prewired: -1"),
    ],
)
def test_range_checks(call, text):
    with pytest.raises(ValueError) as info:
        call()
    assert str(info.value) == text


@pytest.mark.parametrize(
    "call,exc",
    [
        (lambda: hv.Domain.from_id(-1), OverflowError),
        (lambda: hv.Domain.from_id(2**64), OverflowError),
        (lambda: hv.Pod.from_seed(2**64), OverflowError),
        (lambda: hv.Domain.from_prefix_and_name(2**31, "x"), OverflowError),
        (lambda: hv.Pod.from_prewired(-(2**31) - 1), OverflowError),
        (lambda: hv.Domain(5), TypeError),
        (lambda: hv.Pod(b"x"), TypeError),
        (lambda: hv.Domain.from_id("5"), TypeError),
        (lambda: hv.Domain.from_id(1.0), TypeError),
        (lambda: hv.Seed128.random(5), TypeError),
        (lambda: hv.Seed128("a"), TypeError),
    ],
)
def test_binding_layer_errors(call, exc):
    with pytest.raises(exc):
        call()


def test_boundary_ints_accepted():
    assert hv.Domain.from_id(2**64 - 1).id() == 2**64 - 1
    assert hv.Pod.from_seed(0).is_default()


@pytest.mark.parametrize(
    "obj,text,debug",
    [
        (hv.Domain(""), "(d0)", "Domain(id=0x0000000000000000)"),
        (hv.Domain.from_id(0), "(d0)", "Domain(id=0x0000000000000000)"),
        (hv.Domain.from_id(0x1234), "🌐0x..1234", "Domain(id=0x0000000000001234)"),
        (hv.Domain.from_id(0xABCDEF0000000001), "🌐0x..0001", "Domain(id=0xabcdef0000000001)"),
        (hv.Domain("concept"), "🔗concept", 'Domain(name="concept")'),
        (hv.Pod(""), "(p0)", "Pod(seed=0x0000000000000000)"),
        (hv.Pod.from_seed(0xBEEF), "🫛0x..beef", "Pod(seed=0x000000000000beef)"),
        (hv.Pod("w"), "🌱w", 'Pod(word="w")'),
        (hv.Pod('say "hi"\\'), '🌱say "hi"\\', 'Pod(word="say \\"hi\\"\\\\")'),
        (hv.Pod("a\tb\nc\r\0"), "🌱a\tb\nc\r\0", 'Pod(word="a\\tb\\nc\\r\\0")'),
        (hv.Pod("it's 🦀"), "🌱it's 🦀", 'Pod(word="it\'s 🦀")'),
        (hv.Pod.from_prewired(0), "(p0)", "Pod(seed=0x0000000000000000)"),
    ],
)
def test_text_and_debug_forms(obj, text, debug):
    assert str(obj) == text
    assert repr(obj) == debug
    assert obj.string() == debug


def test_default_flags():
    assert hv.Domain("").is_default() and hv.Domain.from_id(0).is_default()
    assert not hv.Domain("x").is_default()
    assert hv.Pod("").is_default() and hv.Pod.from_prewired(0).is_default()
    assert not hv.Pod.from_prewired(1).is_default()


def test_no_value_equality():
    assert hv.Domain("x") != hv.Domain("x")
    d = hv.Domain("x")
    assert d == d


def test_seed128_halves():
    s = hv.Seed128(5, "w")
    assert s.high() == 5 and s.low() == h(b"w")
    assert s.domain().id() == 5 and s.pod().word() == "w"
    assert type(s.domain()) is hv.Domain and type(s.pod()) is hv.Pod
    assert repr(s) == str(s) == s.string() == "Seed{🌐0x..0005, 🌱w}"
    assert str(hv.Seed128.zero()) == "Seed{(d0), (p0)}"
    assert hv.Seed128.zero().high() == 0 and hv.Seed128.zero().low() == 0
    assert str(hv.Seed128(hv.Domain("d"), hv.Pod("p"))) == "Seed{🔗d, 🌱p}"
    named = hv.Seed128(domain="d", pod="p")
    assert (named.high(), named.low()) == (h(b"d"), h(b"p"))


def test_seed128_random_draws_two_words():
    so = hv.SparseOperation(1, 11, 22, rng_hint=hv.RNG_PHILOX_4X64)
    first, second = hv.Seed128.random(so), hv.Seed128.random(so)
    assert (first.high(), first.low()) != (second.high(), second.low())
    again = hv.SparseOperation(1, 11, 22, rng_hint=hv.RNG_PHILOX_4X64)
    words = [again.uint64() for _ in range(4)]
    assert [first.high(), first.low(), second.high(), second.low()] == words
    assert first.domain().name() == "" and first.pod().word() == ""
    assert hv.Seed128.random(so=so).high() == again.uint64()
