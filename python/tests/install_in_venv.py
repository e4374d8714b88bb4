"""pip installs the package from a copy of the sources into a fresh virtual environment, offline, and
the example and a fit run there from another folder with no PYTHONPATH.

Arguments: the source folder, and the folder to work in (emptied first)."""
import os
import shutil
import subprocess
import sys
from pathlib import Path


def run(command, **kwargs):
    print("+", " ".join(str(c) for c in command), flush=True)
    done = subprocess.run(command, text=True, capture_output=True, **kwargs)
    sys.stdout.write(done.stdout[-4000:])
    sys.stdout.write(done.stderr[-4000:])
    if done.returncode != 0:
        sys.exit(f"failed with exit code {done.returncode}")
    return done.stdout


FIT = """
import pickle, qfv
from pathlib import Path
demo = Path(r"{demo}")
spectrum, _ = qfv.fold(qfv.read_spectrum(str(demo / "SPECTRA" / "FE-FOIL.ASC")))
result = qfv.fit(spectrum, qfv.read_tmatrix(str(demo / "TM" / "FESEXT.TM")), [2.0e6, 4.0e4, 0, 33, 0, 0.25],
                 calibration=qfv.calibrate_linear(0.03125, 256.5), options=qfv.read_profile(str(demo / "QFV.PIF")))
assert result.converged, result.why
assert abs(result.values[3] - 33.0) < 0.1, result.values
assert pickle.loads(pickle.dumps(result)).values.tolist() == result.values.tolist()
print("module", qfv.__file__)
print("field", result.values[3])
"""


def copy_sources(source, copy):
    """The repository's files as they stand in the working tree (committed or new, not ignored), so
    no build tree of the sources takes part; without git, the tree but its build folders."""
    try:
        listed = subprocess.run(["git", "-C", str(source), "ls-files", "-z", "--cached", "--others",
                                 "--exclude-standard"], capture_output=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        shutil.copytree(source, copy, ignore=shutil.ignore_patterns("build", "build-*", ".git", ".mesonpy-*",
                                                                      "__pycache__"))
        return
    for name in sorted(set(filter(None, listed.decode().split("\0")))):
        if (source / name).is_file():
            (copy / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(source / name, copy / name)


def main():
    source, work = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve()
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    copy = work / "source"
    copy_sources(source, copy)

    venv = work / "venv"
    run(["/usr/bin/python3", "-m", "venv", "--system-site-packages", str(venv)])
    python = venv / "bin" / "python"
    environment = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "PYTHONHOME")}
    run([python, "-m", "pip", "install", "--no-build-isolation", "--no-index", "--config-settings=builddir=" + str(work / "build"),
         "--config-settings=setup-args=-Dcmake_jobs=" + os.environ.get("QFV_INSTALL_JOBS", "4"), str(copy)], env=environment)

    elsewhere = work / "elsewhere"
    elsewhere.mkdir()
    out = run([python, "-c", FIT.format(demo=copy / "examples" / "demo")], cwd=elsewhere, env=environment)
    if str(venv) not in out:
        sys.exit("the fit did not import the installed module")
    # The example runs from the sources' folder, as a user runs it, with the Agg backend.
    run([python, str(copy / "python" / "example.py"), "--figure", str(work / "example.png")], cwd=copy,
        env=dict(environment, MPLBACKEND="Agg"))
    if (work / "example.png").stat().st_size == 0:
        sys.exit("the example wrote an empty figure")
    print("installed and ran in", venv)


if __name__ == "__main__":
    main()
