"""How the bench's figures are put: percentiles, medians with their spread, differences, and the
machine they were measured on."""

import os
import platform
import statistics


def percentile(values, p):
    return statistics.quantiles(values, n=100, method="inclusive")[p - 1]


def signed(difference):
    """A difference as "+ 1.2" or "− 1.2"."""
    return f"{'−' if difference < 0 else '+'} {abs(difference):.1f}"


def spread(values, unit="", digits=1):
    return f"{statistics.median(values):.{digits}f}{unit} ({min(values):.{digits}f}–{max(values):.{digits}f})"


def machine():
    """The processor, the cores the bench may use (taskset) of the machine's, and the kernel."""
    model = "unknown processor"
    with open("/proc/cpuinfo") as cpuinfo:
        for line in cpuinfo:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    return f"{model}, {len(os.sched_getaffinity(0))} of its {os.cpu_count()} cores, Linux {platform.release()}"
