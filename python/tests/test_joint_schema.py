"""The document of qfv fit --joint --json against its schema file, app/joint_json.schema.json."""
import copy
import json

import jsonschema
import numpy as np
import pytest

from conftest import SOURCE
from test_joint import run_joint, write_series


@pytest.fixture(scope="module")
def validator():
    schema = json.loads((SOURCE / "app" / "joint_json.schema.json").read_text())
    cls = jsonschema.validators.validator_for(schema)
    cls.check_schema(schema)
    return cls(schema)


HISTOGRAM = """
[background]
base_line = 1.0e6
[fe]
kind = "splitting_distribution"
min = 0.3
max = 1.2
bins = 10
isomer_shift = 0.40
width = { value = 0.28, fixed = true }
[[joint.law]]
value = "fe.isomer_shift"
law = "debye_shift"
variable = "temperature"
theta = 400
"""


def joint_document(folder, histogram=False, *arguments):
    files = write_series(folder)
    if histogram:
        (folder / "series.toml").write_text(HISTOGRAM)
    else:
        # A label, a fixed value and a law's fixed coefficient: every kind of entry the document has.
        model = (folder / "series.toml").read_text().replace('kind = "doublet"', 'kind = "doublet"\nlabel = "Fe\u00b3\u207a (oct)"')
        (folder / "series.toml").write_text(model.replace("theta = 400", "theta = { value = 450, fixed = true }"))
    done = run_joint(folder, "--metadata", "meta.csv", "--json", "joint.json", "--table", "tidy.csv", "-j", "2", *arguments, *files)
    assert done.returncode == 0, done.stderr
    return json.loads((folder / "joint.json").read_text(encoding="utf-8"))


@pytest.fixture
def document(tmp_path):
    return joint_document(tmp_path)


def test_the_joint_document_follows_its_schema(validator, document):
    validator.validate(document)
    laws = {v["name"]: v for v in document["values"]}
    assert laws["fe.isomer_shift.theta_D"]["fixed"] and laws["fe.isomer_shift.theta_D"]["error"] is None
    assert document["spectra"][0]["sites"][0]["label"] == "Fe\u00b3\u207a (oct)"
    assert all(s["distributions"] == [] for s in document["spectra"])


def test_a_histogram_series_document_follows_its_schema_with_each_spectrums_distribution(validator, tmp_path):
    import csv
    (tmp_path / "figures").mkdir()
    (tmp_path / "curves").mkdir()
    document = joint_document(tmp_path, True, "--plot", "figures", "--export", "curves")
    validator.validate(document)
    # Each spectrum's figure and tables, its distribution's too, as the ordinary fit writes them.
    stems = [s["file"][:-4] for s in document["spectra"]]
    assert sorted(p.name for p in (tmp_path / "figures").iterdir()) == sorted(
        f"{stem}{part}.{kind}" for stem in stems for part in ("", "-distribution") for kind in ("svg", "png"))
    assert sorted(p.name for p in (tmp_path / "curves").iterdir()) == sorted(
        f"{stem}{part}.tsv" for stem in stems for part in ("", "-distribution"))
    with open(tmp_path / "tidy.csv", newline="") as f:
        tidy = {(r["spectrum"], r["name"]): r for r in csv.DictReader(f)}
    for spectrum in document["spectra"]:
        (d,) = spectrum["distributions"]
        assert d["site"] == "fe" and d["variable"] == "splitting" and len(d["bins"]) == 10
        p = np.array([b["probability"] for b in d["bins"]])
        centres = np.array([b["centre"] for b in d["bins"]])
        assert np.all(p >= 0) and p.sum() == pytest.approx(1.0, abs=1e-12)
        assert d["mean"]["value"] == pytest.approx(float(p @ centres), rel=1e-12)
        assert d["area"]["value"] == pytest.approx(spectrum["sites"][0]["area"], rel=1e-12)
        for what in ("mean", "sigma", "area"):
            row = tidy[(spectrum["file"], "fe." + what)]
            assert float(row["value"]) == d[what]["value"] and float(row["error"]) == d[what]["error"]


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
