"""Files and signals a caller cannot vouch for: the module refuses the files with its messages
in bounded memory, and Ctrl-C reaches Python while a long fit runs."""
import csv
import json
import os
import subprocess
import sys
import textwrap

import pytest

import qfv
from conftest import BINARY, SOURCE

MODULE_DIR = os.path.dirname(qfv.__file__)


def run_python(code, timeout=60):
    """The code in a fresh interpreter with the module, limited to 2 GB of address space."""
    prelude = f"import resource, sys\nresource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))\nsys.path.insert(0, {MODULE_DIR!r})\n"
    return subprocess.run([sys.executable, "-c", prelude + textwrap.dedent(code)], capture_output=True, text=True,
                          timeout=timeout)


def test_hostile_model_files_are_refused_in_any_thread(tmp_path):
    deep = tmp_path / "deep.toml"
    deep.write_text("[background]\nbase_line = 1e6\n\n[" + ".".join(["a"] * 30000) + "]\nx = 1\n")
    huge = tmp_path / "huge.toml"
    with open(huge, "wb") as f:
        f.truncate(3 << 30)
    fifo = tmp_path / "fifo.toml"
    os.mkfifo(fifo)
    # A small stack, as in a worker thread: the deep header overflowed the parser there.
    done = run_python(f"""
        import threading, qfv
        cases = [({str(deep)!r}, "deep.toml:4: nested more than 32 levels deep"),
                 ({str(huge)!r}, "too large for a model file"),
                 ({str(fifo)!r}, "cannot be read (not a plain file)"),
                 ("/dev/zero", "cannot be read (not a plain file)")]
        said = []
        def read_all():
            for path, message in cases:
                try:
                    qfv.read_model(path)
                    said.append("read " + path)
                except qfv.ReadError as e:
                    said.append("ok" if message in str(e) else "wrong: " + str(e))
        threading.stack_size(256 * 1024)
        t = threading.Thread(target=read_all)
        t.start()
        t.join()
        print(" | ".join(said))
    """)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == " | ".join(["ok"] * 4)


LONG_MODEL = """
[background]
base_line = 2.0e6

[a]
kind = "field_distribution"
min = 20.0
max = 40.0
bins = 1000
smoothing = 0.3
isomer_shift = 0.0
width = { value = 0.25, min = 0.1, max = 1.0 }

[b]
kind = "field_distribution"
min = 25.0
max = 45.0
bins = 1000
smoothing = 0.3
isomer_shift = 0.1
width = { value = 0.3, min = 0.1, max = 1.0 }
"""


@pytest.mark.parametrize("call", ["qfv.fit(spectrum, model, calibration=calibration)",
                                  "qfv.fit_series([spectrum, spectrum], model, calibration=calibration, jobs=2)"])
def test_ctrl_c_reaches_python_during_a_long_fit(tmp_path, call):
    (tmp_path / "LONG.toml").write_text(LONG_MODEL)
    done = run_python(f"""
        import os, signal, threading, time, qfv
        spectrum = qfv.fold(qfv.read_spectrum({str(SOURCE / "examples/demo/SPECTRA/FE-FOIL.ASC")!r}), "512.5")[0]
        model = qfv.read_model({str(tmp_path / "LONG.toml")!r})
        calibration = qfv.calibrate_linear(0.03125, 256.5)
        sent = []
        def interrupt():
            time.sleep(1.0)
            sent.append(time.monotonic())
            os.kill(os.getpid(), signal.SIGINT)
        threading.Thread(target=interrupt, daemon=True).start()
        try:
            {call}
            print("finished")
        except KeyboardInterrupt:
            print("interrupted", round((time.monotonic() - sent[0]) * 1000))
    """)
    assert done.returncode == 0, done.stderr
    words = done.stdout.split()
    assert words[0] == "interrupted", done.stdout
    # The fit runs for many seconds more; between its steps alone the interrupt would wait as long.
    assert int(words[1]) < 2000


def assert_inert(data, where):
    """No byte a terminal acts on: no control but the line end, no DEL, no C1 (raw or UTF-8)."""
    text = data.decode("utf-8")  # strict: what is printed is UTF-8
    bad = [c for c in text if (ord(c) < 0x20 and c != "\n") or 0x7F <= ord(c) <= 0x9F]
    assert not bad, f"{where}: {bad!r} in {text!r}"


HOSTILE_SPECTRUM = "FE\x1b[2J\x07\x1b]52;c;QQ==\x07.ASC"


def test_hostile_names_reach_no_terminal_and_read_back_whole(demo):
    tm = (demo / "TM" / "FESEXT.TM").read_bytes()
    evil_name = b"Hyp\x1b[2J\x82field\x07      "
    assert len(evil_name) == 20
    (demo / "EVIL.TM").write_bytes(tm.replace(b"Hyperfine field     ", evil_name))
    lines = (demo / "SPECTRA" / "FE-FOIL.ASC").read_bytes().split(b"\r\n")
    lines[0] = b'alpha\rFe, "foil", 1024 channels'.ljust(72)
    (demo / HOSTILE_SPECTRUM).write_bytes(b"\r\n".join(lines))
    (demo / "cal.txt").write_bytes(b"qfv-calibration 1\r\ndrive linear\r\nfactor 0.03125 0.00001\r\n"
                                   b"centre 256.5 0.01\r\nfoils A\x1b]52;c;QQ==\x07\"B\",C\r\n")
    (demo / "start.txt").write_text("2.0E6\n4.0E4\n0\n33\n0\n0.25\n")
    done = subprocess.run([BINARY, "fit", "--tmatrix", "EVIL.TM", "--start", "start.txt", "--fold", "512.5",
                           "--calibrate", "foil:cal.txt", "--csv", "fit.csv", "--json", "fit.json", HOSTILE_SPECTRUM],
                          cwd=demo, capture_output=True)
    assert done.returncode in (0, 1), done.stderr
    assert_inert(done.stdout, "stdout")
    assert_inert(done.stderr, "stderr")
    assert b"FE^[[2J^G" in done.stdout

    with open(demo / "fit.csv", newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f))
    assert len(rows) == 2 and len(rows[0]) == len(rows[1])
    header, row = rows
    assert row[header.index("file")] == HOSTILE_SPECTRUM
    assert row[header.index("title")].startswith('alpha\rFe, "foil"')
    converted = [n for n in header if n.startswith("Hyp") and not n.endswith(("_error", "_fixed"))]
    assert len(converted) == 1 and "\u00e9" in converted[0] and "\x1b" not in converted[0]
    assert "A\x1b]52;c;QQ==\x07\"B\",C" in row[header.index("calibration")]

    document = json.loads((demo / "fit.json").read_bytes().decode("utf-8"))  # strict on both counts
    spectrum = document["spectra"][0]
    assert spectrum["file"] == HOSTILE_SPECTRUM
    assert spectrum["title"] == row[header.index("title")]
    assert converted[0] in document["parameterNames"]
    assert "\ufffd" not in json.dumps(document, ensure_ascii=False)


def test_model_file_messages_reach_no_terminal(demo):
    (demo / "EVIL.toml").write_text('[background]\nbase_line = 1e6\n["\\u001b]52;c;QQ==\\u0007"]\nkind = "octet"\n')
    done = subprocess.run([BINARY, "fit", "--model", "EVIL.toml", "SPECTRA/FE-FOIL.ASC"], cwd=demo,
                          capture_output=True)
    assert done.returncode == 2
    assert_inert(done.stderr, "stderr")
    assert b'EVIL.toml:3: site name "^[]52;c;QQ==^G": use letters' in done.stderr


def test_convert_names_reach_no_terminal(demo):
    name = "X\x1b[2J\x07\x9b.ASC"
    (demo / name).write_bytes((demo / "SPECTRA" / "DOUBLET.ASC").read_bytes())
    for attempt in ("written", "refused: the file is there"):
        done = subprocess.run([BINARY, "convert", "--to", "xy", name], cwd=demo, capture_output=True)
        assert done.returncode == (0 if attempt == "written" else 2), attempt
        assert_inert(done.stdout, "stdout")
        assert_inert(done.stderr, "stderr")
        assert b"X^[[2J^G" in done.stdout + done.stderr


def test_compare_names_reach_no_terminal(demo):
    model = "A\x1b]52;c;QQ==\x07.toml"
    (demo / model).write_bytes((demo / "MODELS" / "FESEXT.toml").read_bytes())
    spectrum = "S\x1b[2J.ASC"
    (demo / spectrum).write_bytes((demo / "SPECTRA" / "FE-FOIL.ASC").read_bytes())
    done = subprocess.run([BINARY, "compare", "--fold", "auto", "--calibrate", "linear:0.03125,256.5", model,
                           "MODELS/FESEXT.toml", spectrum], cwd=demo, capture_output=True)
    assert done.returncode in (0, 1, 3), done.stderr
    assert_inert(done.stdout, "stdout")
    assert_inert(done.stderr, "stderr")
    assert b"A^[]52;c;QQ==^G.toml" in done.stdout and b"S^[[2J.ASC" in done.stdout


def test_text_from_files_cannot_drive_a_terminal_from_messages_or_reprs(tmp_path):
    # A site name and a title made of escapes, as a file can hold them.
    model = tmp_path / "bad.toml"
    model.write_text('[background]\nbase_line = 1e6\n["fe\\u001b[2J"]\nkind = "doublet"\n')
    with pytest.raises(qfv.ReadError) as refused:
        qfv.read_model(str(model))
    assert "\x1b" not in str(refused.value) and 'site name "fe^[[2J"' in str(refused.value)
    titled = tmp_path / "titled.toml"
    titled.write_text('title = "iron\\u001b]0;owned\\u0007 \\u009b2J"\n[background]\nbase_line = 1e6\n'
                      '[fe]\nkind = "singlet"\nisomer_shift = 0\nwidth = 0.3\narea = 1000\n')
    shown = repr(qfv.read_model(str(titled)))
    assert not any(c in shown for c in "\x1b\x07\x9b") and "iron^[]0;owned^G" in shown
