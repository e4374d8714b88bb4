# The demo sextet from a notebook or a shell: read, fold, calibrate, fit, look at the result.
# Run from the source folder after `pip install .` (or with PYTHONPATH=build/python after
# `make python`); `python example.py --figure FILE` names the figure's file (fit.png otherwise).
# %%
import argparse

import qfv

parser = argparse.ArgumentParser()
parser.add_argument("--figure", default="fit.png", help="the figure's file (its extension gives the format)")
arguments, _ = parser.parse_known_args()

spectrum = qfv.read_spectrum("examples/demo/SPECTRA/FE-FOIL.ASC")
folded, point = qfv.fold(spectrum)  # the automatic search, as EDITOR F5 "A"
print(spectrum.title, "- folded at", point)

# %%
tmatrix = qfv.read_tmatrix("examples/demo/TM/FESEXT.TM")
calibration = qfv.calibrate_foil(folded)  # the scale from the alpha-iron lines themselves
print(calibration, calibration.foil["scale_error"])
result = qfv.fit(folded, tmatrix, [2.0e6, 4.0e4, 0, 33, 0, 0.25], calibration=calibration,
                 options=qfv.read_profile("examples/demo/QFV.PIF"))
for name, value, error in zip(result.names, result.values, result.errors):
    print(f"{name:20s} {value:14.6g} ± {error:.2g}")
print(result.status, result.iterations, "iterations, reduced chi-square", result.reduced_chi_square)
print(result.sites)

# %%
# In a notebook `result` alone shows its table and `result.plot()` draws inline; here the figure
# goes to a file, which works without a display.
try:
    ax = result.plot()
    ax.figure.savefig(arguments.figure, dpi=150)
    print("figure written to", arguments.figure)
except ImportError as e:
    print(e)
    print(result.report())
