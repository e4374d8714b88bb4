"""Tables of results: one row a fit for pandas, and the values of one fit for a notebook."""
import html

import numpy as np


def _columns(results):
    """The columns of the results, in order: the statistics, then each quantity's NAME, NAME_error
    (NaN when fixed) and NAME_fixed, then each site's SITE_area, SITE_area_error, SITE_fraction and
    SITE_fraction_error, as qfv fit's wide table names them. All results must be of one model."""
    results = list(results)
    if not results:
        return {}
    names = list(results[0].names)
    # A fit that could not start has no sites: the others give their names.
    sites = next(([s["name"] for s in r.sites] for r in results if r.sites), [])
    for r in results:
        if list(r.names) != names or (r.sites and [s["name"] for s in r.sites] != sites):
            raise ValueError("to_frame takes the results of one model: their names and sites differ")
    columns = {"name": np.array([r.spectrum_name for r in results], dtype=object)}
    metadata = _metadata_columns(results)
    columns.update(metadata)
    columns["status"] = np.array([r.status for r in results], dtype=object)
    columns["iterations"] = np.array([r.iterations for r in results])
    # A fit that could not start has no statistics.
    for field in ("chi_square", "reduced_chi_square", "misfit", "misfit_error"):
        columns[field] = np.array([getattr(r, field) if r.status != "error" else np.nan for r in results], dtype=float)
    empty = np.full(len(names), np.nan)
    values = np.array([r.values if len(r.values) else empty for r in results], dtype=float)
    errors = np.array([r.errors if len(r.errors) else empty for r in results], dtype=float)
    fixed = np.array([r.fixed if len(r.fixed) else np.zeros(len(names), bool) for r in results], dtype=bool)
    # Named as the wide table of qfv fit names them: a fixed value has no error.
    for k, name in enumerate(names):
        columns[name] = values[:, k]
        columns[name + "_error"] = np.where(fixed[:, k], np.nan, errors[:, k])
        columns[name + "_fixed"] = fixed[:, k]
    for name in metadata:
        if list(columns).count(name) > 1 or name in names:
            raise ValueError(f"to_frame: the metadata {name} is also the name of a column")
    for k, site in enumerate(sites):
        for field in ("area", "area_error", "fraction", "fraction_error"):
            columns[f"{site}_{field}"] = np.array([r.sites[k][field] if len(r.sites) > k else np.nan for r in results])
    return columns


def _number_or_none(text):
    try:
        return float(text)
    except ValueError:
        return None


def _metadata_columns(results):
    """A column for each metadata name of any result, in the order first given: numbers when every
    value given reads as one (NaN where a result has none), otherwise the text (None where none)."""
    names = list(dict.fromkeys(n for r in results for n in r.metadata))
    columns = {}
    for name in names:
        given = [r.metadata.get(name) for r in results]
        numbers = [None if g is None else _number_or_none(g) for g in given]
        if all(n is not None for n, g in zip(numbers, given) if g is not None):
            columns[name] = np.array([np.nan if n is None else n for n in numbers], dtype=float)
        else:
            columns[name] = np.array(given, dtype=object)
    return columns


def _comparison_columns(comparison):
    """qfv compare's table: one row a model."""
    columns = {"model": np.array(comparison.names, dtype=object), "status": np.array(comparison.status, dtype=object)}
    for field in ("chi_square", "degrees_of_freedom", "reduced_chi_square", "aic", "aicc", "bic", "delta_aic",
                  "delta_aicc", "delta_bic", "aic_weight", "aicc_weight", "bic_weight", "f_probability"):
        columns[field] = getattr(comparison, field)
    columns["preferred"] = np.array([n == comparison.preferred for n in comparison.names])
    return columns


def to_frame(results):
    """The results of a series, one row a fit: name, the spectra's metadata (a column each: numbers
    when every value reads as one, else text), status, iterations, chi_square, reduced_chi_square,
    misfit, misfit_error, each quantity NAME with NAME_error (NaN when fixed) and NAME_fixed (in the
    model's units: mm/s, tesla, counts), each site's SITE_area (area_unit), SITE_area_error,
    SITE_fraction and SITE_fraction_error, named as qfv fit's wide table names them. Given a Comparison (compare), its
    table: model, status, chi_square, degrees_of_freedom, reduced_chi_square, aic, aicc, bic, their
    deltas and weights, f_probability and preferred (True for the model of least BIC). A pandas
    DataFrame when pandas is importable, otherwise a dict of numpy arrays of the same columns."""
    from . import _engine
    columns = _comparison_columns(results) if isinstance(results, _engine.Comparison) else _columns(results)
    try:
        import pandas
    except ImportError:
        return columns
    return pandas.DataFrame(columns)


def _number(v):
    return "" if v is None or not np.isfinite(v) else f"{v:.6g}"


def result_html(result):
    """The values and errors of a fit, its sites and its statistics as HTML tables."""
    rows = "".join(
        f"<tr><td>{html.escape(n)}</td><td>{_number(v)}</td><td>{'fixed' if f else _number(e)}</td></tr>"
        for n, v, e, f in zip(result.names, result.values, result.errors, result.fixed))
    sites = "".join(
        f"<tr><td>{html.escape(s['name'])}</td><td>{_number(s['area'])}</td><td>{_number(s['area_error'])}</td>"
        f"<td>{_number(s['fraction'])}</td><td>{_number(s['fraction_error'])}</td></tr>" for s in result.sites)
    head = (f"<p><b>{html.escape(result.status)}</b>, {result.iterations} iterations, χ² {_number(result.chi_square)}, "
            f"reduced χ² {_number(result.reduced_chi_square)}"
            + (f" ({html.escape(result.why)})" if result.why else "") + "</p>")
    table = "<table><tr><th>quantity</th><th>value</th><th>error</th></tr>" + rows + "</table>"
    if sites:
        table += ("<table><tr><th>site</th><th>area</th><th>error</th><th>fraction</th><th>error</th></tr>"
                  + sites + "</table>")
    return head + table
