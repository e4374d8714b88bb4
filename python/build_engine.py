"""Builds the extension qfv._engine with this tree's CMake build for one interpreter and copies it
where meson-python installs it from."""
import argparse
import shutil
import subprocess
import sys
from pathlib import Path


def cached_interpreter(build):
    """The interpreter a configured build tree was made for, or None."""
    cache = build / "CMakeCache.txt"
    if not cache.is_file():
        return None
    for line in cache.read_text(errors="replace").splitlines():
        if line.startswith("Python_EXECUTABLE:"):
            return line.split("=", 1)[1]
    return ""


def main():
    parser = argparse.ArgumentParser()
    for name in ("source", "build", "cmake", "python", "jobs", "output"):
        parser.add_argument("--" + name, required=True)
    a = parser.parse_args()
    build, output = Path(a.build), Path(a.output)
    interpreter = cached_interpreter(build)
    if interpreter is None:
        configure = [a.cmake, "-S", a.source, "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                     "-DPython_EXECUTABLE=" + a.python, "-DQFV_REQUIRE_PYTHON=ON"]
        # pybind11 as pip installs it (an isolated build) has its CMake files where it says.
        where = subprocess.run([a.python, "-m", "pybind11", "--cmakedir"], capture_output=True, text=True)
        if where.returncode == 0 and where.stdout.strip():
            configure.append("-Dpybind11_DIR=" + where.stdout.strip())
        subprocess.run(configure, check=True)
    elif Path(interpreter).resolve() != Path(a.python).resolve():
        # A venv's interpreter is a link to the one the tree was made for: the same one.
        sys.exit(f"the CMake build {build} is made for {interpreter}, not {a.python}")
    subprocess.run([a.cmake, "--build", str(build), "-j", a.jobs, "--target", "qfv_python"], check=True)
    built = build / "python" / "qfv" / output.name
    if not built.is_file():
        found = sorted(p.name for p in (build / "python" / "qfv").glob("_engine*"))
        sys.exit(f"the CMake build made {found or 'no extension'}, not {output.name} for {a.python}")
    shutil.copy2(built, output)


if __name__ == "__main__":
    main()
