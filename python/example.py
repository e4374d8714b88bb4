# The demo sextet from a notebook: read, fold, calibrate, fit, look at the result.
# Run from the source folder with PYTHONPATH=build/python (after `make python`).
# %%
import qfv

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
try:
    import matplotlib.pyplot as plt

    plt.plot(result.velocity, folded.counts, ".", ms=2, label="counts")
    plt.plot(result.velocity, result.curve, label="fit")
    plt.xlabel("velocity (mm/s)")
    plt.legend()
    plt.show()
except ImportError:
    print(result.report())
