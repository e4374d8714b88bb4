"""qfv fit's wide table and document of a series with metadata, read back as a script reads them."""
import csv
import json
import subprocess

import jsonschema
import numpy as np
import pytest

from conftest import BINARY, SOURCE, START

TEXT_COLUMNS = {"file", "title", "status", "reason", "fold_from", "calibration", "temperature", "sample", "kelvin"}


def write_series(demo):
    """Noisy copies of the foil named by their temperature, and a file that holds no spectrum."""
    lines = (demo / "SPECTRA" / "FE-FOIL.ASC").read_text().splitlines()
    base = np.array([float(x) for x in lines[1:] if x.strip()])
    rng = np.random.default_rng(31)
    names = []
    for kelvin in (10, 80, 300):
        counts = np.round(base + rng.normal(0.0, np.sqrt(base))).astype(int)
        (demo / f"S{kelvin}K.ASC").write_text("\n".join([lines[0]] + [str(c) for c in counts]) + "\n")
        names.append(f"S{kelvin}K.ASC")
    (demo / "S999K.ASC").write_text("no spectrum\nat all\n")
    names.append("S999K.ASC")
    # The table gives temperature and sample; the pattern adds kelvin, which the table lacks.
    (demo / "meta.csv").write_text('file,temperature,sample\nS10K.ASC,10,"foil, thin"\nS80K.ASC,80.5,foil\n'
                                   "S300K.ASC,300,foil\nS999K.ASC,n/a,none\n")
    (demo / "start.txt").write_text("\n".join(START) + "\n")
    return names


def run(demo, names, jobs, *extra):
    done = subprocess.run([BINARY, "fit", "--profile", "QFV.PIF", "--tmatrix", "TM/FESEXT.TM", "--start", "start.txt",
                           "--fold", "auto", "--calibrate", "linear:0.03125,256.5", "--fix", "6",
                           "--metadata", "meta.csv", "--metadata-from-name", r"S(?<kelvin>[0-9]+)K",
                           "-j", str(jobs), "--csv", f"wide{jobs}.csv", "--json", f"fit{jobs}.json", *extra, *names],
                          cwd=demo, capture_output=True, text=True)
    # The file that holds no spectrum makes it an input error; the others are fitted.
    assert done.returncode == 2, done.stderr
    return (demo / f"wide{jobs}.csv").read_bytes(), (demo / f"fit{jobs}.json").read_bytes()


def test_wide_table_reads_back_as_numbers_beside_its_metadata(demo):
    names = write_series(demo)
    table, document = run(demo, names, 1)
    # Eight at once, and written after the fits (as a tidy table has them kept): the same bytes.
    assert run(demo, names, 8) == (table, document)
    assert run(demo, names, 3, "--table", "tidy.csv") == (table, document)

    with open(demo / "wide1.csv", newline="") as f:
        reader = csv.DictReader(f)
        header = reader.fieldnames
        rows = list(reader)
    whole = json.loads(document)
    jsonschema.validate(whole, json.loads((SOURCE / "app" / "fit_json.schema.json").read_text()))
    spectra = whole["spectra"]
    assert header[:6] == ["file", "temperature", "sample", "kelvin", "title", "status"]
    assert [r["file"] for r in rows] == names
    assert [r["status"] for r in rows] == ["converged"] * 3 + ["error"]
    broken = rows[3]
    assert broken["reason"] and broken["temperature"] == "n/a" and broken["kelvin"] == "999"
    assert all(broken[c] == "" for c in header if c not in TEXT_COLUMNS)

    good = [r for r in rows if r["status"] == "converged"]
    assert [(r["temperature"], r["sample"], r["kelvin"]) for r in good] == [
        ("10", "foil, thin", "10"), ("80.5", "foil", "80"), ("300", "foil", "300")]
    for row, entry in zip(good, spectra):
        assert row["reason"] == ""
        for p in entry["parameters"]:
            name = p["name"]
            assert header[header.index(name) + 1: header.index(name) + 3] == [name + "_error", name + "_fixed"]
            # Nine digits tell every single-precision value apart.
            assert np.float32(row[name]) == np.float32(p["value"])
            assert row[name + "_fixed"] == ("1" if p["fixed"] else "0")
            # A fixed value has no error: an empty field, never a word.
            if p["fixed"]:
                assert row[name + "_error"] == ""
            else:
                assert np.float32(row[name + "_error"]) == np.float32(p["error"])
        for site in entry["sites"]:
            for key, column in (("area", "_area"), ("areaError", "_area_error"), ("fraction", "_fraction")):
                assert float(row[site["name"] + column]) == pytest.approx(site[key], rel=1e-8)
        # Every number column holds a number.
        for c in header:
            if c not in TEXT_COLUMNS and not (c.endswith("_error") and row.get(c.removesuffix("_error") + "_fixed") == "1"):
                float(row[c])
    assert sum(r["Line width_fixed"] == "1" for r in good) == 3

    # The document: numbers as numbers, text as text, in the table's order; the same for a file
    # that could not be read.
    assert [e["metadata"] for e in spectra] == [
        {"temperature": 10, "sample": "foil, thin", "kelvin": 10}, {"temperature": 80.5, "sample": "foil", "kelvin": 80},
        {"temperature": 300, "sample": "foil", "kelvin": 300}, {"temperature": "n/a", "sample": "none", "kelvin": 999}]
    assert all(isinstance(e["metadata"]["temperature"], float) for e in spectra[:3])


@pytest.mark.parametrize("columns, pattern, output, message", [
    ("temperature,title", None, "--csv", "--metadata meta.csv: its column title takes the name of a column --csv writes"),
    ("Amplitude_area", None, "--csv", "--metadata meta.csv: its column Amplitude_area takes the name of a column --csv writes"),
    ("temperature", r"(?<status>[A-Z]+)-", "--csv", "--metadata-from-name: its group status takes the name of a column --csv writes"),
    ("value", None, "--table", "--metadata meta.csv: its column value takes the name of a column --table writes"),
])
def test_metadata_named_as_a_column_of_the_table_is_refused(demo, columns, pattern, output, message):
    count = len(columns.split(","))
    (demo / "meta.csv").write_text(f"file,{columns}\nFE-FOIL.ASC" + ",1" * count + "\n")
    (demo / "start.txt").write_text("\n".join(START) + "\n")
    arguments = ["--metadata", "meta.csv"] + (["--metadata-from-name", pattern] if pattern else [])
    done = subprocess.run([BINARY, "fit", "--tmatrix", "TM/FESEXT.TM", "--start", "start.txt", *arguments,
                           output, "out.csv", "SPECTRA/FE-FOIL.ASC"], cwd=demo, capture_output=True, text=True)
    assert done.returncode == 2
    assert done.stderr == f"qfv fit: {message}; give it another name\n"
    assert done.stdout == "" and not (demo / "out.csv").exists()
