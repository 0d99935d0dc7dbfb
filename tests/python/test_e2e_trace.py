"""End to end against a qor-sim that prints a line for every frame: its output is read while the
test runs, so however much it prints, it keeps answering."""

import qor_host

# Two trace lines per query: far more than a pipe holds unread.
QUERIES = 2000


def test_chatty_simulator_keeps_answering(qor_sim_factory):
    sim = qor_sim_factory(trace=True)
    handle = qor_host.connect_robot(sim.host, sim.port)
    try:
        assert handle > 0
        for query in range(QUERIES):
            result = qor_host.get_servo_state(handle, 0)
            assert result[0] == qor_host.SUCCESS, f"query {query} of {QUERIES}: {result}"
    finally:
        qor_host.disconnect_robot(handle)
        status = sim.stop()
    assert status == 0
    assert any(" recv " in line for line in sim.output)
