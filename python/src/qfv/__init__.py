"""Fits of Mössbauer spectra with the QF/VELKAN engine.

Read a spectrum (read_spectrum, or Spectrum(counts)), fold it (fold), give it a velocity scale
(calibrate_linear, calibrate_sinusoidal, calibrate_foil) and fit a model to it (read_tmatrix or
read_model, then fit or fit_series). Velocities are in mm/s, fields in tesla, counts as the
spectrum holds them. Every object pickles, so pools and clusters can carry them.
"""
from . import _engine
from ._engine import *  # noqa: F401,F403 (everything the engine's extension offers)
from . import frames as _frames
from . import plots as _plots
from .cluster import fit_series_on
from .frames import to_frame

FitResult.plot = _plots.plot_result  # noqa: F405
FitResult.plot_distribution = _plots.plot_distribution  # noqa: F405
FitResult._repr_html_ = _frames.result_html  # noqa: F405

__all__ = sorted([n for n in vars(_engine) if not n.startswith("_")] + ["fit_series_on", "to_frame"])

# The classes and errors are the package's own: their names and pickles say qfv.Spectrum.
for _name in __all__:
    _object = globals()[_name]
    if isinstance(_object, type):
        _object.__module__ = __name__
del _name, _object
