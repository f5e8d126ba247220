"""belrask's status lines with performance data, whose transfer time differs from run to
run."""
import re

# The time after "retrieved in" and after "|time=": seconds with three decimals.
TRANSFER_TIME = re.compile(rb"(?<= retrieved in )\d+\.\d{3}(?= s )|(?<=\|time=)\d+\.\d{3}(?=s;)")


def timed(stdout):
    """(stdout with each transfer time shown as T, the time in seconds): the time is None
    when the line shows none, or two that differ."""
    times = set(TRANSFER_TIME.findall(stdout))
    seconds = float(times.pop()) if len(times) == 1 else None
    return TRANSFER_TIME.sub(b"T", stdout), seconds
