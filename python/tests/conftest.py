import csv
import os
import shutil
import subprocess
from pathlib import Path

import pytest

SOURCE = Path(os.environ.get("QFV_SOURCE_DIR", Path(__file__).resolve().parents[2]))
BINARY = os.environ.get("QFV_BINARY", str(SOURCE / "build" / "qfv"))
START = ["2.0E6", "4.0E4", "0", "33", "0", "0.25"]


@pytest.fixture
def demo(tmp_path):
    """A copy of the demo data, so the program's runs write nothing in the sources."""
    shutil.copytree(SOURCE / "examples" / "demo", tmp_path / "demo")
    return tmp_path / "demo"


def run_qfv(directory, *arguments, start=START):
    """qfv fit on the demo data; returns the CSV rows (header first) and the finished process."""
    if start is not None:
        (directory / "start.txt").write_text("\n".join(start) + "\n")
    command = [BINARY, "fit", "--csv", "fit.csv"]
    if "--model" not in arguments:
        command += ["--report", "reports"]
    if start is not None:
        command += ["--start", "start.txt"]
    done = subprocess.run(command + list(arguments), cwd=directory, capture_output=True, text=True)
    assert done.returncode in (0, 1), done.stderr
    with open(directory / "fit.csv", newline="") as f:
        return list(csv.reader(f)), done
