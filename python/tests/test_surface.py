"""The documented surface: every public function and attribute says what it is, and the stub
names what the package has, no more and no less."""
import ast
import inspect
from pathlib import Path

import qfv

CLASSES = [qfv.Spectrum, qfv.Calibration, qfv.Tmatrix, qfv.SiteModel, qfv.FitResult, qfv.JointResult, qfv.Comparison]


def public(cls):
    return sorted(n for n in vars(cls) if not n.startswith("_") or n == "_repr_html_")


def test_every_function_and_attribute_has_a_docstring():
    missing = [n for n in qfv.__all__ if not inspect.isclass(getattr(qfv, n)) and not (getattr(qfv, n).__doc__ or "").strip()]
    for cls in CLASSES:
        missing += [f"{cls.__name__}.{n}" for n in public(cls) if not (getattr(cls, n).__doc__ or "").strip()]
    assert missing == []


def test_the_stub_names_the_package_as_it_is():
    stub = ast.parse((Path(qfv.__file__).parent / "__init__.pyi").read_text())
    functions = {n.name for n in stub.body if isinstance(n, ast.FunctionDef)}
    classes = {n.name: n for n in stub.body if isinstance(n, ast.ClassDef)}
    assert functions | (set(classes) & set(qfv.__all__)) == set(qfv.__all__)
    for cls in CLASSES:
        members = set()
        for node in classes[cls.__name__].body:
            if isinstance(node, ast.FunctionDef) and node.name not in ("__init__", "__len__"):
                members.add(node.name)
            elif isinstance(node, ast.AnnAssign):
                members.add(node.target.id)
        assert members == set(public(cls)), cls.__name__
