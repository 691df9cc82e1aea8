#include "app/ui/DiagnosticView.h"

#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "ORNXCommon/ORNXEndpoints.h"
#include "ORNXCommon/ORNXLogger.h"
#include "app/core/AnalyticsTracker.h"
#include "app/core/AppDelegate.h"
#include "app/core/DiagnosticReport.h"
#include "app/ui/MainViewController.h"
#include "platform/MainThread.h"
#include "platform/Settings.h"

namespace {
const QString kEmailKey = QStringLiteral("diagnosticUserEmail");

bool uploadConfigured()
{
    return !orv::Settings::standard()
                .value(QString::fromLatin1(ORNXEndpoints::kLogServerURLSetting))
                .toString()
                .isEmpty();
}
}  // namespace

DiagnosticView::DiagnosticView(MainViewController& main, QWidget* parent) : QWidget(parent), main_(main)
{
    setObjectName(QStringLiteral("diagnosticView"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Your e-mail address:"), this));
    email_ = new QLineEdit(this);
    email_->setObjectName(QStringLiteral("userEmailField"));
    email_->setText(orv::Settings::standard().value(kEmailKey).toString());
    layout->addWidget(email_);
    layout->addWidget(new QLabel(tr("Please describe the problem:"), this));
    description_ = new QPlainTextEdit(this);
    description_->setObjectName(QStringLiteral("userDescriptionTextView"));
    layout->addWidget(description_, 1);
    feedback_ = new QLabel(this);
    feedback_->setObjectName(QStringLiteral("feedbackField"));
    feedback_->setWordWrap(true);
    feedback_->setStyleSheet(QStringLiteral("color: red"));
    layout->addWidget(feedback_);
    auto* row = new QHBoxLayout();
    activity_ = new QProgressBar(this);
    activity_->setRange(0, 0);  // busy indicator
    activity_->hide();
    row->addWidget(activity_, 1);
    auto* close = new QPushButton(tr("Close"), this);
    connect(close, &QPushButton::clicked, this, &DiagnosticView::closeRequested);
    row->addWidget(close);
    submit_ = new QPushButton(uploadConfigured() ? tr("Submit") : tr("Save Report…"), this);
    submit_->setObjectName(QStringLiteral("submitBtn"));
    connect(submit_, &QPushButton::clicked, this, &DiagnosticView::submit);
    row->addWidget(submit_);
    layout->addLayout(row);
}

void DiagnosticView::prepareForShowing()
{
    submit_->setText(uploadConfigured() ? tr("Submit") : tr("Save Report…"));
    if (orv::Settings::standard().value(kEmailKey).toString().isEmpty())
        email_->setFocus();
    else
        description_->setFocus();
    activity_->hide();
    submit_->show();
}

bool DiagnosticView::validate()
{
    orv::Settings::standard().setValue(kEmailKey, email_->text());
    if (!DiagnosticReport::isValidEmail(email_->text())) {
        feedback_->setText(
            tr("Please enter a valid e-mail address. This enables us to identify your submission "
               "and answer by e-mail if necessary."));
        email_->setFocus();
        return false;
    }
    if (!DiagnosticReport::isValidUserDescription(description_->toPlainText())) {
        feedback_->setText(tr("Please explain what issue you need our assistance with."));
        description_->setFocus();
        return false;
    }
    return true;
}

QString DiagnosticView::composeReport() const
{
    DiagnosticReport::Fields fields;
    fields.applicationName = AppDelegate::applicationName();
    fields.version = AppDelegate::applicationVersion();
    fields.buildVersion = AppDelegate::buildVersion();
    fields.buildID = AppDelegate::buildVersion();
    fields.osVersion = AppDelegate::osVersion();
    fields.email = email_->text();
    fields.description = description_->toPlainText();
    fields.systemProfile = AppDelegate::systemProfileInfo();
    return DiagnosticReport::compose(fields);
}

void DiagnosticView::submit()
{
    if (!validate()) return;
    const QString report = composeReport();
    if (!uploadConfigured()) return saveLocally(report);
    activity_->show();
    submit_->hide();
    const QString email = email_->text();
    QPointer<DiagnosticView> self(this);
    ORNXLogger::instance().sendLogFile(report, email, [self, email](bool sent) {
        orv::MainThread::post([self, email, sent] {
            if (!self) return;
            self->activity_->hide();
            AlertSpec alert;
            if (sent) {
                alert.style = AlertSpec::Informational;
                alert.title = tr("Your diagnostic information has been submitted");
                alert.message =
                    tr("We will analyze it and reply as soon as possible to the e-mail address %1\n\nIf "
                       "this e-mail is incorrect, we will not be able to reply! Please submit again in "
                       "that case.")
                        .arg(email);
            } else {
                alert.style = AlertSpec::Warning;
                alert.title = tr("Sorry, something went wrong!");
                alert.message =
                    tr("Sorry, your diagnostic information did not reach us! Please try resending the "
                       "diagnostic information.\n\nIf you are not connected to the internet, please "
                       "connect to the internet and try again.");
            }
            self->main_.showAlert(alert);
            AnalyticsTracker::trackEvent(QStringLiteral("Submit diagnostic info"), QString());
        });
    });
}

void DiagnosticView::saveLocally(const QString& report)
{
    const QString suggested = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
                              QStringLiteral("/%1-diagnostic-report.txt").arg(AppDelegate::applicationName());
    const QString path =
        QFileDialog::getSaveFileName(this, tr("Save Diagnostic Report"), suggested, tr("Text files (*.txt)"));
    if (path.isEmpty()) return;
    QFile file(path);
    AlertSpec alert;
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(report.toUtf8()) >= 0 &&
        file.flush()) {
        alert.style = AlertSpec::Informational;
        alert.title = tr("The diagnostic report has been saved");
        alert.message =
            tr("The report is in %1. Please send it to our support together with your log files.").arg(path);
    } else {
        alert.style = AlertSpec::Warning;
        alert.title = tr("Sorry, something went wrong!");
        alert.message = tr("The report could not be saved to %1: %2").arg(path, file.errorString());
    }
    main_.showAlert(alert);
}
