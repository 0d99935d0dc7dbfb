"""The container classes over the library's vectors: Python sequence protocol and vector methods."""

import pytest

import _qor_host
import qor_host


def plain(value):
    """Nested containers come back as tuples or container objects: compare them as lists."""
    if isinstance(value, (str, int, float)):
        return value
    return [plain(item) for item in value]


# Each container with four distinct elements.
CASES = [
    (qor_host.IntVector, [1, -2, 3, 2 ** 31 - 1]),
    (qor_host.DoubleVector, [0.5, -1.25, 3.0, 1e300]),
    (qor_host.StringVector, ["a", "", "grüß", "x y"]),
    (qor_host.VectorChar, ["a", "b", "c", "d"]),
    (qor_host.VectorVectorInt, [[1, 2], [], [3], [4, 5, 6]]),
    (qor_host.VectorVectorDouble, [[0.5], [1.5, 2.5], [], [3.5]]),
]


@pytest.mark.parametrize("container, items", CASES, ids=lambda c: getattr(c, "__name__", ""))
def test_sequence_protocol(container, items):
    a, b, c, d = items
    vector = container([a, b])
    vector.append(c)
    vector.push_back(d)
    assert len(vector) == vector.size() == 4 and vector and not container()
    assert plain(vector) == [a, b, c, d]
    assert plain(vector[-1]) == d and plain(vector[-4]) == a
    assert plain(vector[1:3]) == [b, c] and isinstance(vector[1:3], container)
    assert plain(vector[::-1]) == [d, c, b, a]

    vector[0] = d
    vector[1:3] = container([c])
    assert plain(vector) == [d, c, d]
    del vector[-1]
    assert plain(vector.pop()) == c
    assert plain(vector) == [d]

    for index in (1, -2):
        with pytest.raises(IndexError):
            vector[index]
    with pytest.raises(IndexError):
        del vector[5]
    vector.clear()
    assert vector.empty()
    with pytest.raises(IndexError):
        vector.pop()


@pytest.mark.parametrize("container, items", CASES, ids=lambda c: getattr(c, "__name__", ""))
def test_constructors(container, items):
    assert len(container(3)) == 3
    assert plain(container(2, items[0])) == [items[0], items[0]]
    original = container(items)
    copy = container(original)
    copy[0] = items[1]
    assert plain(original) == items and plain(copy) == [items[1]] + items[1:]


@pytest.mark.parametrize("container, wrong", [
    (qor_host.IntVector, ["1"]),
    (qor_host.IntVector, [2 ** 31]),
    (qor_host.DoubleVector, [None]),
    (qor_host.StringVector, [1]),
    (qor_host.VectorVectorInt, [[1.5]]),
], ids=["str-in-int", "int-overflow", "none-in-double", "int-in-str", "float-in-int-int"])
def test_elements_of_another_type_are_refused(container, wrong):
    with pytest.raises((TypeError, OverflowError)):
        container(wrong)
    vector = container()
    with pytest.raises((TypeError, OverflowError)):
        vector.append(wrong[0])
    assert len(vector) == 0


@pytest.mark.parametrize("container, items", CASES, ids=lambda c: getattr(c, "__name__", ""))
@pytest.mark.parametrize("method", ["front", "back", "pop_back"])
def test_ends_of_an_empty_container_raise_index_error(container, items, method):
    vector = container()
    with pytest.raises(IndexError, match=f"^{method} of an empty container$"):
        getattr(vector, method)()
    vector.append(items[0])
    assert plain(getattr(vector, method)() if method != "pop_back" else vector[0]) == plain(items[0])


def test_iterator_distance_and_wrong_operands():
    vector = qor_host.DoubleVector([1, 2, 3])
    assert vector.end() - vector.begin() == 3
    for operands in [(), (vector.begin(), vector.end(), 1)]:
        with pytest.raises(TypeError):
            _qor_host.SwigPyIterator___sub__(*operands)
    with pytest.raises(TypeError):
        vector.begin() - "x"


@pytest.mark.parametrize("container, items", CASES, ids=lambda c: getattr(c, "__name__", ""))
def test_iterator_methods_give_the_elements(container, items):
    vector = container(items)
    assert plain(vector.begin().value()) == plain(items[0])
    assert plain(vector.iterator().value()) == plain(items[0])
    assert plain(vector.rbegin().value()) == plain(items[-1])
    assert plain(vector.end().previous()) == plain(items[-1])
    forward = vector.iterator()
    assert [plain(forward.next()) for _ in items] == plain(items)
