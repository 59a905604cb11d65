#!/usr/bin/python3
"""Writes the sun-altitude reference instants that the sun-position tests compare against.

Run once; its output is committed as tests/shooting/data/sun-altitudes.csv. It needs Debian's
python3-ephem (apt-get install python3-ephem), an ephemeris independent of ours. Refraction is
switched off (pressure 0) because our altitude is geometric.

    /usr/bin/python3 tools/sun-ephemeris/generate.py > tests/shooting/data/sun-altitudes.csv
"""
import datetime
import math
import random

import ephem

COUNT = 200
FIRST = 946684800   # 2000-01-01 00:00:00 UTC
LAST = 2208988800   # 2040-01-01 00:00:00 UTC


def altitude(unix_time, latitude, longitude):
    observer = ephem.Observer()
    observer.lat = str(latitude)
    observer.lon = str(longitude)
    observer.elevation = 0
    observer.pressure = 0
    observer.date = ephem.Date(datetime.datetime.fromtimestamp(unix_time, datetime.timezone.utc)
                               .replace(tzinfo=None))
    sun = ephem.Sun()
    sun.compute(observer)
    return math.degrees(float(sun.alt))


def main():
    rng = random.Random(20240621)
    print("unix_time,latitude,longitude,altitude_degrees")
    for _ in range(COUNT):
        unix_time = rng.randrange(FIRST, LAST)
        latitude = round(rng.uniform(-85, 85), 4)
        longitude = round(rng.uniform(-180, 180), 4)
        print(f"{unix_time},{latitude},{longitude},{altitude(unix_time, latitude, longitude):.6f}")


if __name__ == "__main__":
    main()
