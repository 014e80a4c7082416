-- wrk script: prints the far tail, which wrk's own --latency table stops short of.
-- One line, latencies in milliseconds: "tail p99.9=1.23 max=4.56".
done = function(summary, latency, requests)
  io.write(string.format("tail p99.9=%.3f max=%.3f\n", latency:percentile(99.9) / 1000, latency.max / 1000))
end
