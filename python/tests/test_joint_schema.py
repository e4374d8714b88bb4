"""The document of qfv fit --joint --json against its schema file, app/joint_json.schema.json."""
import copy
import json

import jsonschema
import pytest

from conftest import SOURCE
from test_joint import run_joint, write_series


@pytest.fixture(scope="module")
def validator():
    schema = json.loads((SOURCE / "app" / "joint_json.schema.json").read_text())
    cls = jsonschema.validators.validator_for(schema)
    cls.check_schema(schema)
    return cls(schema)


@pytest.fixture
def document(tmp_path):
    files = write_series(tmp_path)
    # A label, a fixed value and a law's fixed coefficient: every kind of entry the document has.
    model = (tmp_path / "series.toml").read_text().replace('kind = "doublet"', 'kind = "doublet"\nlabel = "Fe\u00b3\u207a (oct)"')
    (tmp_path / "series.toml").write_text(model.replace("theta = 400", "theta = { value = 450, fixed = true }"))
    done = run_joint(tmp_path, "--metadata", "meta.csv", "--json", "joint.json", "-j", "2", *files)
    assert done.returncode == 0, done.stderr
    return json.loads((tmp_path / "joint.json").read_text(encoding="utf-8"))


def test_the_joint_document_follows_its_schema(validator, document):
    validator.validate(document)
    laws = {v["name"]: v for v in document["values"]}
    assert laws["fe.isomer_shift.theta_D"]["fixed"] and laws["fe.isomer_shift.theta_D"]["error"] is None
    assert document["spectra"][0]["sites"][0]["label"] == "Fe\u00b3\u207a (oct)"


def damaged(document, where, change):
    d = copy.deepcopy(document)
    target = d
    for key in where[:-1]:
        target = target[key]
    change(target, where[-1])
    return d


@pytest.mark.parametrize("where, change", [
    (["spectra", 0, "chiSquare"], lambda t, k: t.pop(k)),
    (["values", 0, "error"], lambda t, k: t.pop(k)),
    (["covariance", "matrix"], lambda t, k: t.pop(k)),
    (["spectra", 0, "parameters", 0, "undocumented"], lambda t, k: t.__setitem__(k, 1)),
    (["undocumented"], lambda t, k: t.__setitem__(k, 1)),
    (["values", 0, "law"], lambda t, k: t.__setitem__(k, "quadratic")),
    (["spectra", 1, "metadata", "temperature"], lambda t, k: t.__setitem__(k, [150.0])),
    (["status"], lambda t, k: t.__setitem__(k, "fine")),
], ids=["missing chi-square", "missing error", "missing matrix", "unknown parameter key", "unknown key",
        "unknown law", "metadata as a list", "unknown status"])
def test_the_schema_refuses_a_damaged_document(validator, document, where, change):
    with pytest.raises(jsonschema.ValidationError):
        validator.validate(damaged(document, where, change))
