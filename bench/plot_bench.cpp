// Paint of the central spectrogram and replot of the activity plot,
// offscreen. Each iteration invalidates what the plot caches, so the figure
// is a full draw.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>
#include <QVector>

#include <cmath>

#include <qwt_plot_curve.h>

#include "kaplotactivities.h"
#include "kaplotspectrogram.h"

namespace {

// rows x 1024 values with some structure, so the colours vary.
QVector<double> frame(int rows)
{
    QVector<double> v;
    v.reserve(rows * 1024);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < 1024; ++c)
            v.append(50.0 + 50.0 * std::sin(r * 0.05) * std::cos(c * 0.02));
    return v;
}

// setData, replot and the canvas drawn: what the window pays per new frame.
void BM_SpectrogramPaint(benchmark::State& state)
{
    const int rows = int(state.range(0));
    const QVector<double> data = frame(rows);
    KaPlotSpectrogram plot;
    plot.resize(1000, 800);
    plot.show();
    QApplication::processEvents();
    plot.setThreshold(100);
    for (auto _ : state) {
        plot.setData(data, 1024, 1024, rows, 0, 0);
        plot.replot();
        const QPixmap p = plot.canvas()->grab();
        benchmark::DoNotOptimize(p.cacheKey());
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_SpectrogramPaint)->Arg(64)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The raster alone once its data is set: a repaint after a scale change.
void BM_SpectrogramRepaintAfterScaleChange(benchmark::State& state)
{
    const int rows = int(state.range(0));
    KaPlotSpectrogram plot;
    plot.resize(1000, 800);
    plot.show();
    QApplication::processEvents();
    plot.setThreshold(100);
    plot.setData(frame(rows), 1024, 1024, rows, 0, 0);
    int flip = 0;
    for (auto _ : state) {
        plot.setAxisScale(QwtPlot::xBottom, 0, 1024 - (flip++ & 1));
        plot.replot();
        const QPixmap p = plot.canvas()->grab();
        benchmark::DoNotOptimize(p.cacheKey());
    }
}
BENCHMARK(BM_SpectrogramRepaintAfterScaleChange)->Arg(64)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Ten curves of n points each, auto-scaled, replotted and drawn.
void BM_ActivityReplot(benchmark::State& state)
{
    const int n = int(state.range(0));
    KaPlotActivities plot;
    plot.resize(1400, 400);
    plot.show();
    QApplication::processEvents();
    for (int k = 0; k < 10; ++k) {
        auto* data = new KaActivityCurveData;
        for (int i = 0; i < n; ++i)
            data->append(QPointF(i, 100.0 * k + 50.0 * std::sin(i * 0.001 + k)));
        auto* curve = new QwtPlotCurve;
        curve->setData(data); // the curve owns its series
        curve->attach(&plot); // the plot owns the curve
    }
    for (auto _ : state) {
        plot.replot();
        const QPixmap p = plot.canvas()->grab();
        benchmark::DoNotOptimize(p.cacheKey());
    }
    state.counters["points_per_curve"] = n;
}
BENCHMARK(BM_ActivityReplot)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
