"""Figures of a fit with matplotlib, in the colours of the program's own figures."""
import numpy as np

# Sites in turn, as the program's figures colour them (apart for colour-blind readers, the first
# ones apart in grey too); the data, its error bars and the fit likewise.
SITE_COLOURS = ["#0072b2", "#e69f00", "#009e73", "#cc79a7", "#56b4e9", "#d55e00", "#f0e442"]
DATA_COLOUR = "black"
ERROR_COLOUR = "#737373"
FIT_COLOUR = "#cc0d0d"
ZERO_COLOUR = "#999999"


def _pyplot():
    try:
        import matplotlib.pyplot as plt
    except ImportError:
        raise ImportError("qfv draws its figures with matplotlib, which this interpreter cannot import: "
                          "install it (pip install matplotlib, or Debian's python3-matplotlib) "
                          "or plot result.velocity, result.counts and result.curve with another library") from None
    return plt


def _axes(ax, rows):
    plt = _pyplot()
    if ax is not None:
        return ax, None
    if rows == 1:
        _, ax = plt.subplots(figsize=(7.0, 4.0))
        return ax, None
    _, (ax, residual_ax) = plt.subplots(2, 1, sharex=True, figsize=(7.0, 5.0),
                                       gridspec_kw={"height_ratios": [4, 1], "hspace": 0.05})
    return ax, residual_ax


def plot_result(result, ax=None, residuals=True):
    """Draws the fit: the counts with their standard errors over the fitted channels, each site
    shaded between the background and the background plus its lines, the fit, and below it the
    residuals in standard errors. On the velocity scale (mm/s) when the fit was calibrated, by
    channel otherwise. ax: the axes to draw the spectrum into (no residual panel then); None
    makes a figure. Returns the spectrum's axes."""
    if result.curve is None or result.counts is None:
        raise ValueError("this result kept no curves: fit with curves=True to plot it")
    first, last = result.fit_bounds
    fitted = slice(first - 1, last)
    x = result.velocity if result.velocity is not None else np.arange(1, len(result.curve) + 1, dtype=float)
    x, counts, sigma = x[fitted], result.counts[fitted], result.sigma[fitted]
    curve, background = result.curve[fitted], result.background[fitted]
    ax, residual_ax = _axes(ax, 2 if residuals else 1)
    for k, (name, site) in enumerate(result.site_curves.items()):
        colour = SITE_COLOURS[k % len(SITE_COLOURS)]
        ax.fill_between(x, background, site[fitted], color=colour, alpha=0.25, lw=0)
        ax.plot(x, site[fitted], color=colour, lw=0.7, label=name)
    ax.errorbar(x, counts, yerr=sigma, fmt="o", ms=1.5, color=DATA_COLOUR, ecolor=ERROR_COLOUR, elinewidth=0.4,
                label="counts")
    ax.plot(x, curve, color=FIT_COLOUR, lw=1.0, label="fit")
    ax.set_ylabel("counts")
    ax.legend(fontsize="small", frameon=False)
    xlabel = "velocity (mm/s)" if result.velocity is not None else "channel"
    if residual_ax is not None:
        with np.errstate(divide="ignore", invalid="ignore"):
            r = np.where(sigma > 0, (counts - curve) / sigma, np.nan)
        residual_ax.axhline(0.0, color=ZERO_COLOUR, lw=0.5)
        residual_ax.plot(x, r, ".", ms=1.5, color=DATA_COLOUR)
        residual_ax.set_ylabel("residual (σ)")
        residual_ax.set_xlabel(xlabel)
    else:
        ax.set_xlabel(xlabel)
    return ax


def plot_distribution(result, ax=None):
    """Draws each distribution of a site-model fit: a histogram's probability a bin with its
    standard error as bars, a Gaussian's density from its mean and sigma. The field in tesla,
    a splitting in mm/s. Returns the axes."""
    distributions = result.distributions
    if not distributions:
        raise ValueError("this fit has no distribution (only a site model with a distributed site has one)")
    if ax is None:
        _, ax = _pyplot().subplots(figsize=(6.0, 3.5))
    units = {"field": "field (T)", "splitting": "quadrupole splitting (mm/s)"}
    histograms = any(len(d["centres"]) for d in distributions)
    for k, d in enumerate(distributions):
        colour = SITE_COLOURS[k % len(SITE_COLOURS)]
        if len(d["centres"]):
            centres = np.asarray(d["centres"])
            width = np.min(np.diff(centres)) if len(centres) > 1 else 1.0
            errors = np.asarray(d["errors"], dtype=float)
            # Bins whose error the fit cannot give get no bar; none at all, no error bars.
            errors = np.where(np.isfinite(errors), errors, 0.0) if np.isfinite(errors).any() else None
            ax.bar(centres, d["probabilities"], width=0.9 * width, yerr=errors, color=colour, alpha=0.6,
                   ecolor=ERROR_COLOUR, label=d["site"])
        else:
            x = np.linspace(d["mean"] - 4 * d["sigma"], d["mean"] + 4 * d["sigma"], 200)
            density = np.exp(-0.5 * ((x - d["mean"]) / d["sigma"]) ** 2) / (d["sigma"] * np.sqrt(2 * np.pi))
            ax.plot(x, density, color=colour, label=d["site"])
        ax.set_xlabel(units.get(d["variable"], d["variable"]))
    ax.set_ylabel("probability" if histograms else "probability density")
    ax.legend(fontsize="small", frameon=False)
    return ax
