"""qor_host.aio against qor-sim: moves and waits as coroutines, a cancelled waiting move stops
the robot, state streamed at a bounded rate, and the event loop keeps running other tasks
while the library waits for the controller."""

import asyncio
import time

import pytest

import qor_host
from qor_host import aio
from qor_host.robot import InvalidArgument

HOME = [0.0, 0.0, 90.0, 0.0, -90.0, 0.0, 0.0]
RUNNING = 3  # servo state while servo power is on


def run(coroutine):
    return asyncio.run(asyncio.wait_for(coroutine, 120))


def test_moves_waits_and_state(qor_sim):
    async def main():
        async with aio.Robot(qor_sim.host, qor_sim.port, timeout=2.0) as robot:
            await robot.set_servo_poweron()
            await robot.movej(target=[10, 0, 90, 0, -90, 0, 0], velocity=50, wait=True)
            state = await robot.state()
            assert state.joints[0] == pytest.approx(10, abs=1e-3) and state.running == 0
            assert await robot.get_servo_state() == RUNNING
            await robot.movej(target=HOME, velocity=50)  # without wait: returns once sent
            await robot.wait_until_still(timeout=30)
            assert (await robot.get_current_position(0)) == pytest.approx(HOME, abs=1e-3)
        assert not robot.connected and robot.handle == 0

    run(main())


def test_cancelling_a_waiting_move_stops_the_robot(qor_sim):
    async def main():
        robot = await aio.connect(qor_sim.host, qor_sim.port, timeout=2.0)
        try:
            await robot.set_servo_poweron()
            move = asyncio.ensure_future(robot.movej(target=[170, 0, 90, 0, -90, 0, 0], velocity=2, wait=True))
            while (await robot.state()).running == 0:  # until it moves
                await asyncio.sleep(0.02)
            move.cancel()
            with pytest.raises(asyncio.CancelledError):
                await move
            assert await robot.get_servo_state() != RUNNING  # servo power went off
            await robot.wait_until_still(timeout=10)
            stopped = (await robot.state()).joints
            await asyncio.sleep(0.3)
            assert (await robot.state()).joints == stopped and stopped[0] < 170
        finally:
            await robot.close()

    run(main())


def test_the_loop_keeps_its_ticker_while_a_reply_is_late(qor_sim_factory):
    sim = qor_sim_factory("--reply-delay-ms", "1000")
    period = 0.01

    async def main():
        ticks = []

        async def ticker():
            while True:
                ticks.append(time.monotonic())
                await asyncio.sleep(period)

        async with aio.Robot(sim.host, sim.port, timeout=3.0) as robot:
            task = asyncio.ensure_future(ticker())
            started = time.monotonic()
            assert await robot.get_speed() >= 0  # waits a second for its reply
            waited = time.monotonic() - started
            task.cancel()
        gaps = [b - a for a, b in zip(ticks, ticks[1:])]
        # Blocked, the loop would show one gap as long as the wait.
        assert waited >= 0.9 and len(ticks) > 10 and max(gaps) < waited / 2, (waited, max(gaps))

    run(main())


def test_stream_reads_state_at_a_bounded_rate(qor_sim):
    async def main():
        async with aio.Robot(qor_sim.host, qor_sim.port) as robot:
            samples = []
            async for sample in robot.stream(rate_hz=20):
                samples.append(sample)
                if len(samples) == 5:
                    break
            assert all(s.joints == pytest.approx(HOME) for s in samples)
            starts = [s.time for s in samples]
            assert all(b - a >= 0.05 * 0.9 for a, b in zip(starts, starts[1:]))

    run(main())


def test_none_and_out_of_range_arguments_are_refused(fake):
    async def main():
        with pytest.raises(InvalidArgument):
            await aio.connect(None, fake.port)
        for workers in (None, 0, True):
            with pytest.raises(InvalidArgument):
                aio.Robot("127.0.0.1", fake.port, workers=workers)
        async with aio.Robot("127.0.0.1", fake.port) as robot:
            for rate in (None, 0, -1, float("nan"), aio.MAX_STREAM_RATE * 2):
                with pytest.raises(InvalidArgument):
                    robot.stream(rate_hz=rate)
            for register in (robot.on_frame, robot.on_error):
                with pytest.raises(ValueError, match="not callable"):
                    await register(None)
            with pytest.raises(InvalidArgument, match="invalid null reference"):
                await robot.movej(None)
        with pytest.raises(aio.NotConnected):
            await robot.get_speed()
        assert await robot.get_connection_status() == qor_host.DISCONNECT

    run(main())


def test_callables_run_on_the_event_loop(fake):
    async def main():
        loop = asyncio.get_running_loop()
        seen = asyncio.Queue()
        async with aio.Robot("127.0.0.1", fake.port) as robot:
            assert fake.wait_for_connections(1)

            async def on_frame(code, text):  # a coroutine function runs as a task
                await seen.put((code, text, asyncio.get_running_loop() is loop))

            await robot.on_frame(on_frame)
            fake.send(0x0999, "hello")
            assert await asyncio.wait_for(seen.get(), 5) == (0x0999, "hello", True)

    run(main())
